#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

// The frame-sized buffers of the editor's first frame, made ready on threads of their own
// while the screen is captured: the first touch of fresh memory costs more here than
// anything the first frame does with it, and it costs the same on any thread of the
// process. The frame's pixels and a presenter's first buffer are private memory in huge
// pages, ready long before the first frame; a display server's shared memory has only
// small pages, takes several times as long, and is for a presenter to switch to once it is
// ready. Buffers nobody takes are freed with this.
class FrameMemoryAhead {
public:
    FrameMemoryAhead();
    FrameMemoryAhead(FrameMemoryAhead&&) noexcept;
    FrameMemoryAhead& operator=(FrameMemoryAhead&&) noexcept;
    ~FrameMemoryAhead();

    // Starts preparing the buffers of a width × height frame (4 bytes a pixel); where a
    // thread cannot start, the buffers are left to their users. Without `private_words` no
    // presenter's private buffer is made: a Wayland presenter draws straight into shared
    // memory, and making one would only delay the pixels. A later call for the same size
    // changes nothing; one for another size (the frame's size foreseen first, then learnt)
    // starts anew, and the buffers begun for the old size are freed with this. Calls may
    // come from several threads, but all of them before any buffer is taken.
    void start(std::uint32_t width, std::uint32_t height, bool private_words = true);

    // Waits for the frame's pixel buffer: a vector of `bytes` elements whose pages are all
    // touched, or an empty one when none of that size was prepared.
    std::vector<std::uint8_t> take_pixels(std::size_t bytes);
    // Waits for a presenter's first buffer of `count` words, made ready like the pixels.
    std::vector<std::uint32_t> take_words(std::size_t count);
    // Whether shared memory of `bytes` is still being made ready.
    bool shared_pending(std::size_t bytes) const;
    // Waits for the shared memory of a presenter's buffer of `bytes`; nothing when none of
    // that size was prepared.
    std::optional<SharedFrameMemory> take_shared(std::size_t bytes);
    // Waits for the shared memory and returns it when it holds at least `bytes`: a buffer
    // that needs less (a frame cut to one monitor) uses its start.
    std::optional<SharedFrameMemory> take_shared_at_least(std::size_t bytes);

private:
    struct Work;
    std::unique_ptr<Work> work_;
    std::vector<std::unique_ptr<Work>> outdated_;
};

}  // namespace qv
