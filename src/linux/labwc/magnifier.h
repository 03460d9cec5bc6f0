#pragma once

#include <cstdint>

#include "core/error.h"

namespace qv {

// The labwc screen magnifier, switched through marked blocks in labwc's own
// configuration files and a press of the Task button.
Status magnifier_on(std::uint32_t size, std::uint32_t zoom);
Status magnifier_off();
// Takes out every block this program left in labwc's files (after a crash, say).
Status remove_magnifier_blocks();

}  // namespace qv
