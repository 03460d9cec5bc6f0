#pragma once

#include <cstdint>
#include <span>

#include "core/error.h"
#include "core/geometry/pixel_rect.h"

namespace qv {

// A writable window buffer handed out by a presenter.
struct PresentBuffer {
    // width × height words, row by row, each 0x00RRGGBB.
    std::span<std::uint32_t> words;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 0 = contents unknown; n = holds the frame presented n frames ago (1 = the last one).
    std::uint32_t age = 0;
    // The words of the frame presented last, in whichever buffer still holds them (the same
    // words as `words` when the age is 1), or empty when no buffer does. Only read: what a
    // new frame changed is found against it, so no copy of the last frame is kept elsewhere.
    std::span<const std::uint32_t> shown;
};

// The pixel-buffer presenter of one window (shared-memory images on X11, wl_shm buffers on
// Wayland). `present_frame` drives it in this order: resize, acquire, present.
class Presenter {
public:
    virtual ~Presenter() = default;

    // Sizes the buffers to the window's inner size; keeps them when the size is unchanged.
    virtual Status resize(std::uint32_t width, std::uint32_t height) = 0;
    // A buffer for the next frame; may wait for the display server to release one.
    virtual Result<PresentBuffer> acquire_buffer() = 0;
    // Shows the buffer last acquired; `damage` is in window pixels and never empty.
    virtual Status present(PixelRect damage) = 0;
};

}  // namespace qv
