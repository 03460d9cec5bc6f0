/*
 * Prepares memory for a frame before it is needed. prepare_frame_memory starts two background jobs
 * of width × height × 4 bytes each: a touched pixel buffer and shared memory for the presenter.
 * take_pixels hands the buffer over only for the size it was prepared for. SharedFrameMemory owns
 * a memfd and its shared mapping, and unmaps and closes whichever of them it has not released.
 */
#include "linux/present/frame_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "core/memory/huge_pages.h"

namespace qv {

std::optional<SharedFrameMemory> SharedFrameMemory::create(std::size_t bytes) {
    if (bytes == 0) return std::nullopt;
    const int fd = memfd_create("quorvelle-frame", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return std::nullopt;
    }
    // Populating maps the pages in one call; the writes then make each one writable, which
    // a shared mapping's population leaves for the first write.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return std::nullopt;
    }
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
    auto* bytes_of = static_cast<volatile std::uint8_t*>(memory);
    // One write per page makes every page present and writable now instead of at the first frame;
    // volatile keeps the writes. Example: 8 MiB at 4096-byte pages is 2048 writes.
    for (std::size_t at = 0; at < bytes; at += step) bytes_of[at] = 0;
    return SharedFrameMemory(fd, memory, bytes);
}

SharedFrameMemory::SharedFrameMemory(SharedFrameMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      memory_(std::exchange(other.memory_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)) {}

SharedFrameMemory& SharedFrameMemory::operator=(SharedFrameMemory&& other) noexcept {
    if (this != &other) {
        // The old contents move into a temporary that unmaps and closes them when this block ends.
        SharedFrameMemory dropped(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        memory_ = std::exchange(other.memory_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

SharedFrameMemory::~SharedFrameMemory() {
    if (memory_ != nullptr) munmap(memory_, bytes_);
    if (fd_ >= 0) close(fd_);
}

// The caller then owns the descriptor; the destructor no longer closes it.
int SharedFrameMemory::release_fd() { return std::exchange(fd_, -1); }

// The caller then owns the mapping; the destructor no longer unmaps it.
void* SharedFrameMemory::release_memory() { return std::exchange(memory_, nullptr); }

namespace {

// `count` elements in huge pages, every page touched.
template <class T>
std::vector<T> touched_buffer(std::size_t count) {
    std::vector<T> buffer;
    reserve_with_huge_pages(buffer, count);
    buffer.resize(count);
    return buffer;
}

}  // namespace

std::vector<std::uint8_t> FrameMemory::take_pixels(std::size_t wanted) {
    // A different size, an already taken buffer or a failed job all give an empty vector, leaving
    // the allocation to the caller.
    if (wanted != bytes || !pixels.pending()) return {};
    Result<std::vector<std::uint8_t>> taken = pixels.take();
    return taken ? std::move(*taken) : std::vector<std::uint8_t>{};
}

FrameMemory prepare_frame_memory(std::uint32_t width, std::uint32_t height) {
    FrameMemory memory;
    // A zero side prepares nothing and leaves bytes at 0.
    if (width == 0 || height == 0) return memory;
    // Example: 1920 × 1080 gives 8,294,400 bytes.
    const std::size_t bytes = std::size_t{width} * height * 4;
    memory.bytes = bytes;
    memory.pixels = Ahead<std::vector<std::uint8_t>>([bytes] { return touched_buffer<std::uint8_t>(bytes); });
    memory.presenter.bytes = bytes;
    memory.presenter.shared = Ahead<SharedFrameMemory>([bytes]() -> Result<SharedFrameMemory> {
        std::optional<SharedFrameMemory> shared = SharedFrameMemory::create(bytes);
        if (!shared) return fail("no shared memory for a frame");
        return std::move(*shared);
    });
    return memory;
}

}  // namespace qv
