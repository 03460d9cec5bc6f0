#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.h"
#include "linux/tray/tray_state.h"

namespace qv {

// One RGBA PNG as an icon pixmap: palettes and small samples expanded, 16-bit samples cut
// to 8 bits; any other colour type after that fails with "icon PNG must be RGBA".
Result<IconPixmap> decode_tray_icon(std::span<const std::uint8_t> png);

// The next picture from `*position` on that decodes, with `*position` moved past every
// picture consumed; nothing when none is left. A picture that fails is skipped silently.
std::optional<IconPixmap> next_tray_icon(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::size_t* position);

// The built-in pictures that decode, 32 x 32 first, then 48 x 48.
std::vector<IconPixmap> build_tray_icons();
std::vector<IconPixmap> build_tray_icons(std::span<const std::span<const std::uint8_t>> pictures);

}  // namespace qv
