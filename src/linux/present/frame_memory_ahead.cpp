#include "linux/present/frame_memory_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
    for (std::size_t at = 0; at < bytes; at += step) bytes_of[at] = 0;
    return SharedFrameMemory(fd, memory, bytes);
}

SharedFrameMemory::SharedFrameMemory(SharedFrameMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      memory_(std::exchange(other.memory_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)) {}

SharedFrameMemory& SharedFrameMemory::operator=(SharedFrameMemory&& other) noexcept {
    if (this != &other) {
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

int SharedFrameMemory::release_fd() { return std::exchange(fd_, -1); }

void* SharedFrameMemory::release_memory() { return std::exchange(memory_, nullptr); }

struct FrameMemoryAhead::Work {
    std::size_t bytes = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> words;
    std::optional<SharedFrameMemory> shared;
    std::atomic<bool> shared_done = false;
    std::atomic<bool> pixels_done = false;
    std::thread pixels_thread;
    std::thread shared_thread;

    ~Work() {
        if (pixels_thread.joinable()) pixels_thread.join();
        if (shared_thread.joinable()) shared_thread.join();
    }
};

FrameMemoryAhead::FrameMemoryAhead() = default;
FrameMemoryAhead::FrameMemoryAhead(FrameMemoryAhead&&) noexcept = default;
FrameMemoryAhead& FrameMemoryAhead::operator=(FrameMemoryAhead&&) noexcept = default;
FrameMemoryAhead::~FrameMemoryAhead() = default;

namespace {
// Guards the starts, which may come from the thread that foresees the frame's size and
// the one that learns it.
std::mutex start_lock;
}  // namespace

void FrameMemoryAhead::start(std::uint32_t width, std::uint32_t height, bool private_words) {
    if (width == 0 || height == 0) return;
    const std::size_t bytes = std::size_t{width} * height * 4;
    std::lock_guard guard(start_lock);
    if (work_ && work_->bytes == bytes) return;
    try {
        if (work_) {
            outdated_.reserve(outdated_.size() + 1);
            outdated_.push_back(std::move(work_));
        }
        work_ = std::make_unique<Work>();
        Work& work = *work_;
        work.bytes = bytes;
        // Each thread writes only its own members: the pixels until `pixels_done` is set, the
        // others until the thread is joined.
        work.pixels_thread = std::thread([&work, private_words] {
            try {
                std::vector<std::uint8_t> pixels;
                reserve_with_huge_pages(pixels, work.bytes);
                pixels.resize(work.bytes);
                work.pixels = std::move(pixels);
            } catch (const std::bad_alloc&) {
                // The editor makes its own frame buffer then.
            }
            // The frame buffer is wanted as soon as the capture is in; the words, only when
            // shared memory cannot serve, so they are not waited for with it.
            work.pixels_done = true;
            work.pixels_done.notify_all();
            if (!private_words) return;
            try {
                std::vector<std::uint32_t> words;
                reserve_with_huge_pages(words, work.bytes / 4);
                words.resize(work.bytes / 4);
                work.words = std::move(words);
            } catch (const std::bad_alloc&) {
                // The users allocate their own buffers then, and report a shortage themselves.
            }
        });
        work.shared_thread = std::thread([&work] {
            work.shared = SharedFrameMemory::create(work.bytes);
            work.shared_done = true;
        });
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
        // Whatever did start is joined with the work; the rest is left to the users.
    }
}

std::vector<std::uint8_t> FrameMemoryAhead::take_pixels(std::size_t bytes) {
    if (!work_) return {};
    if (work_->pixels_thread.joinable()) work_->pixels_done.wait(false);
    if (work_->bytes != bytes) return {};
    return std::move(work_->pixels);
}

std::vector<std::uint32_t> FrameMemoryAhead::take_words(std::size_t count) {
    if (!work_) return {};
    if (work_->pixels_thread.joinable()) work_->pixels_thread.join();
    if (work_->bytes / 4 != count) return {};
    return std::move(work_->words);
}

bool FrameMemoryAhead::shared_pending(std::size_t bytes) const {
    return work_ && work_->bytes == bytes && work_->shared_thread.joinable() && !work_->shared_done;
}

std::optional<SharedFrameMemory> FrameMemoryAhead::take_shared(std::size_t bytes) {
    if (!work_) return std::nullopt;
    if (work_->shared_thread.joinable()) work_->shared_thread.join();
    if (work_->bytes != bytes) return std::nullopt;
    return std::exchange(work_->shared, std::nullopt);
}

std::optional<SharedFrameMemory> FrameMemoryAhead::take_shared_at_least(std::size_t bytes) {
    if (!work_ || work_->bytes < bytes) return std::nullopt;
    if (work_->shared_thread.joinable()) work_->shared_thread.join();
    return std::exchange(work_->shared, std::nullopt);
}

}  // namespace qv
