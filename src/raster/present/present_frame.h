#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "raster/canvas/pixmap.h"
#include "raster/present/presenter.h"

namespace qv {

// What one window remembers between frames so that an unchanged frame costs a comparison
// and a small change costs a small copy. The last frame itself is not kept: the presenter's
// buffer that shows it is compared against instead. Starts empty; owned by the window's owner.
struct PresentCache {
    std::vector<PixelRect> damage_history;  // each recent frame's own change (window pixels), oldest first
    std::uint32_t frame_width = 0;          // 0: nothing trustworthy on screen, the next frame is copied whole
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
// window is scaled to it as FrameScaler scales (a smaller window shows the mean of the frame
// area under each of its pixels). Presents nothing when nothing changed or the window has no
// area. After a failure the next frame is copied whole, as the buffer may hold what never
// reached the screen.
//
// A renderer that knows where the frame can differ from the last one it presented passes
// that rectangle (frame pixels; an empty one for "nothing changed") as `changed_within`:
// only pixels inside it are compared, so a small change costs in proportion to its size.
// Pixels outside it are taken as unchanged, whatever they hold. Without it the whole
// frame is compared.
Status present_frame(PresentCache& cache, const Pixmap& frame, WindowSize window, Presenter& presenter,
                     std::optional<PixelRect> changed_within = std::nullopt);

}  // namespace qv
