#pragma once

#include <cstdint>
#include <span>

namespace qv {

// The two built-in tray pictures, complete PNG files: 32 x 32, then 48 x 48.
std::span<const std::span<const std::uint8_t>> tray_icon_pictures();

}  // namespace qv
