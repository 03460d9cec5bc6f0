#pragma once

// Presenters copy finished frames into a window: MIT-SHM images (or plain PutImage when
// shared memory is unavailable) on X11, wl_shm buffers on Wayland. Sizes and damage are
// in physical pixels; the display server never scales what is presented.

#include <cstdint>
#include <memory>

#include "core/error.h"
#include "linux/shell/shell.h"

namespace qv {

// A writable buffer of 0x00RRGGBB words, row by row.
struct PresentBuffer {
    std::uint32_t* words = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;  // in words
    // 0: contents unknown; n: holds the frame presented n frames ago.
    std::uint32_t age = 0;
};

struct DamageRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // Keeps the buffers when the size is unchanged.
    virtual Status resize(std::uint32_t width, std::uint32_t height) = 0;
    // May wait for the display server to release a buffer.
    virtual Result<PresentBuffer> buffer() = 0;
    // Presents the buffer last handed out; an empty rectangle damages the whole window.
    virtual Status present(DamageRect damage) = 0;
};

// The presenter of a window of `loop`; the window must outlive it.
Result<std::unique_ptr<Presenter>> create_presenter(shell::EventLoop& loop, shell::Window& window);

}  // namespace qv
