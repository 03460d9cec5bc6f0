#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// Starts `executable` with the one argument `flag` (standard streams and environment
// inherited, no other descriptor, default signal handling) and leaves a detached thread
// that reaps it, so children neither block the caller nor linger as zombies.
Status start_reaped_child(const std::string& executable, std::string_view flag);

}  // namespace qv
