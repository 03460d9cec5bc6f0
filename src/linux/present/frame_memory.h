#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/threads/ahead.h"

namespace qv {

// A mapping of a memory file a display server can share, every page already touched.
class SharedFrameMemory {
public:
    // A new mapping of `bytes` with every page touched; nothing when memory is short.
    static std::optional<SharedFrameMemory> create(std::size_t bytes);
    SharedFrameMemory(SharedFrameMemory&& other) noexcept;
    SharedFrameMemory& operator=(SharedFrameMemory&& other) noexcept;
    ~SharedFrameMemory();

    void* memory() const { return memory_; }
    std::size_t bytes() const { return bytes_; }
    // The memory file, for the caller to hand to the server; -1 once released.
    int release_fd();
    // The mapping, now the caller's to unmap.
    void* release_memory();

private:
    SharedFrameMemory(int fd, void* memory, std::size_t bytes) : fd_(fd), memory_(memory), bytes_(bytes) {}
    int fd_ = -1;
    void* memory_ = nullptr;
    std::size_t bytes_ = 0;
};

// A presenter's first buffer, made ready while the screen is captured, in memory a display
// server can share.
struct PresenterMemory {
    std::size_t bytes = 0;  // 0 when none was begun
    Ahead<SharedFrameMemory> shared;
};

// The frame-sized buffers of the editor's first frame, made ready on threads of their own
// while the screen is captured, and handed to their users: the frame's pixels to the
// editor, the presenter's memory to create_presenter. The first touch of fresh memory
// costs more here than anything the first frame does with it, and it costs the same on
// any thread of the process: at 4K on X11 the first frame came 75 to 160 ms sooner with it
// (medians of 484 and 573 ms against 645 and 649, load average 18 to 20); at 1080p the
// difference was within the noise. Buffers nobody takes are freed with this.
struct FrameMemory {
    std::size_t bytes = 0;  // of each buffer; 0 when none was begun
    // The frame's pixels: private memory in huge pages, every page touched.
    Ahead<std::vector<std::uint8_t>> pixels;
    PresenterMemory presenter;

    // Waits for the pixels and gives them when they are `wanted` bytes; an empty vector
    // otherwise, or when they could not be made.
    std::vector<std::uint8_t> take_pixels(std::size_t wanted);
};

// Begins making the buffers of a width × height frame (4 bytes a pixel) ready; nothing for
// an empty size.
FrameMemory prepare_frame_memory(std::uint32_t width, std::uint32_t height);

}  // namespace qv
