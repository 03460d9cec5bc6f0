#include "linux/labwc/magnifier.h"

namespace qv {

// Placeholder until the labwc configuration editing lands.
Status magnifier_on(std::uint32_t, std::uint32_t) { return fail("the labwc magnifier is not available in this build"); }
Status magnifier_off() { return fail("the labwc magnifier is not available in this build"); }
Status remove_magnifier_blocks() { return {}; }

}  // namespace qv
