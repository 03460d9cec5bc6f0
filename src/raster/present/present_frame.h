#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "raster/canvas/pixmap.h"
#include "raster/present/presenter.h"

namespace qv {

// What one window remembers between frames so that an unchanged frame costs a comparison
// and a small change costs a small copy. Starts empty; owned by the window's owner.
struct PresentCache {
    std::vector<std::uint8_t> previous;     // the last presented frame's bytes
    std::vector<PixelRect> damage_history;  // each recent frame's own change, oldest first
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint32_t surface_width = 0;
    std::uint32_t surface_height = 0;

    static constexpr std::size_t history_limit = 3;
};

// The inner size of a window in physical pixels.
struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Puts `frame` on the screen through `presenter`, copying and damaging only what changed
// since the frame the presenter's buffer already holds. A frame of another size than the
// window is scaled to it with nearest-neighbour sampling. Presents nothing when nothing
// changed or the window has no area. On failure the cache still describes the last frame
// that reached the screen.
//
// A renderer that knows where the frame can differ from the last one it presented passes
// that rectangle (frame pixels; an empty one for "nothing changed") as `changed_within`:
// only pixels inside it are compared, so a small change costs in proportion to its size.
// Pixels outside it are taken as unchanged, whatever they hold. Without it the whole
// frame is compared.
Status present_frame(PresentCache& cache, const Pixmap& frame, WindowSize window, Presenter& presenter,
                     std::optional<PixelRect> changed_within = std::nullopt);

}  // namespace qv
