#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "linux/shell/shell.h"

namespace qv {

// The size the screenshot portal's picture will most likely have on these Wayland
// monitors: their logical layout's bounding box at the largest scale among them, which is
// how a compositor's screen copy of the whole layout comes out. Only a forecast, for
// making memory ready while the portal works; nothing when there are no monitors or the
// size is not a sane one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> foreseen_portal_capture_size(
    const std::vector<shell::Monitor>& monitors);

}  // namespace qv
