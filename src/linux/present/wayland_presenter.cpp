/*
 * Presents frames on Wayland through wl_shm buffers that share memory with the compositor.
 * acquire_buffer hands out a free buffer of the current size, making up to three, and otherwise
 * blocks on the event loop until one is released. present attaches, damages and commits it, and
 * marks it busy until on_release clears that. resize retires old buffers: idle ones at once, busy
 * ones once released.
 */
#include "linux/present/wayland_presenter.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>

#include <wayland-client.h>

#include "linux/shell/wayland/wayland_loop.h"

namespace qv {
namespace {

// Three buffers serve a compositor that holds one while another is being drawn.
constexpr std::size_t max_buffers = 3;

// One wl_buffer and its mapping; bytes is the mapping's length, which exceeds width × height × 4
// when larger prepared memory was used.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* words = nullptr;
    std::size_t bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool busy = false;        // the compositor still reads it
    bool stale = false;       // of an earlier size: destroyed once released
    std::uint64_t shown = 0;  // number of the present that last showed it; 0: never

    ~ShmBuffer() {
        if (buffer != nullptr) wl_buffer_destroy(buffer);
        if (words != nullptr) munmap(words, bytes);
    }
};

class WaylandPresenter final : public Presenter {
public:
    WaylandPresenter(shell::WaylandWindow& window, Ahead<SharedFrameMemory> first_buffer)
        : window_(window), first_buffer_(std::move(first_buffer)) {}

    // Flushes so the destroy requests queued by clearing the buffers are sent before the presenter
    // is gone.
    ~WaylandPresenter() override {
        buffers_.clear();
        wl_display_flush(window_.loop().display());
    }

    Status resize(std::uint32_t width, std::uint32_t height) override {
        if (width == width_ && height == height_) return {};
        if (width == 0 || height == 0 || width > 32767 || height > 32767) return fail("invalid Wayland buffer size");
        width_ = width;
        height_ = height;
        // Both pointers refer to buffers of the old size, so neither may be handed out or offered
        // as earlier contents.
        current_ = nullptr;
        last_shown_ = nullptr;
        // Busy buffers are kept, marked stale, until on_release clears busy and
        // drop_released_stale erases them.
        std::erase_if(buffers_, [](const std::unique_ptr<ShmBuffer>& b) { return !b->busy; });
        for (auto& b : buffers_) b->stale = true;
        return {};
    }

    Result<PresentBuffer> acquire_buffer() override {
        if (width_ == 0 || height_ == 0) return fail("invalid Wayland buffer size");
        for (;;) {
            drop_released_stale();
            ShmBuffer* best = nullptr;
            std::size_t live = 0;
            for (auto& b : buffers_) {
                if (b->stale) continue;
                ++live;
                // The free buffer with the newest contents needs the least copying.
                if (!b->busy && (best == nullptr || b->shown > best->shown)) best = b.get();
            }
            // With no free buffer and fewer than three of the current size a new one is made; at
            // three, the loop waits instead.
            if (best == nullptr && live < max_buffers) {
                Result<ShmBuffer*> made = create();
                if (!made) return std::unexpected(made.error());
                best = *made;
            }
            if (best != nullptr) {
                current_ = best;
                // Presents since the buffer was last shown: shown at present 5 with presents_ now
                // 7 gives 3, the buffer shown last gives 1, one never shown gives 0.
                const std::uint32_t age =
                    best->shown == 0
                        ? 0
                        : static_cast<std::uint32_t>(std::min<std::uint64_t>(presents_ - best->shown + 1, UINT32_MAX));
                std::span<const std::uint32_t> shown;
                if (last_shown_ != nullptr) shown = {last_shown_->words, std::size_t{width_} * height_};
                return PresentBuffer{{best->words, std::size_t{width_} * height_}, width_, height_, age, shown};
            }
            // Blocks until events arrive, such as a release that frees a busy buffer, then looks
            // again.
            if (Status s = window_.loop().dispatch_blocking(); !s) return std::unexpected(s.error());
        }
    }

    Status present(PixelRect damage) override {
        if (current_ == nullptr) return fail("no Wayland buffer to present");
        wl_surface* surface = window_.surface();
        window_.prepare_buffer(width_, height_);
        wl_surface_attach(surface, current_->buffer, 0, 0);
        // Damage is clamped to the buffer: x 1900 and width 100 on a 1920-wide buffer give width
        // 20; a rectangle left empty damages the whole buffer.
        damage.x = std::min(damage.x, width_);
        damage.y = std::min(damage.y, height_);
        damage.width = std::min(damage.width, width_ - damage.x);
        damage.height = std::min(damage.height, height_ - damage.y);
        if (damage.width == 0 || damage.height == 0) damage = {0, 0, width_, height_};
        wl_surface_damage_buffer(surface, static_cast<std::int32_t>(damage.x), static_cast<std::int32_t>(damage.y),
                                 static_cast<std::int32_t>(damage.width), static_cast<std::int32_t>(damage.height));
        wl_surface_commit(surface);
        current_->busy = true;
        // Pre-incremented from 0, so a presented buffer never has shown 0, which stays reserved
        // for never shown.
        current_->shown = ++presents_;
        // Never written again before it is handed out anew, so it keeps showing this frame.
        last_shown_ = current_;
        current_ = nullptr;
        // EAGAIN means the socket is full; the requests stay queued for a later flush.
        if (wl_display_flush(window_.loop().display()) < 0 && errno != EAGAIN) {
            return fail("Wayland dispatch failure");
        }
        return {};
    }

private:
    Result<ShmBuffer*> create() {
        auto b = std::make_unique<ShmBuffer>();
        b->width = width_;
        b->height = height_;
        b->bytes = std::size_t{width_} * height_ * 4;
        int fd = -1;
        void* memory = nullptr;
        // The memory made ready while the screen was captured spares the first frame the
        // first touch of a whole buffer; waiting for it costs no more than touching our own.
        std::optional<SharedFrameMemory> ready;
        // Prepared memory is taken only while first_buffer_ is pending and used only when at least
        // this large; a smaller one is freed at the end of this statement, and later buffers map
        // their own.
        if (first_buffer_.pending())
            if (Result<SharedFrameMemory> taken = first_buffer_.take(); taken && taken->bytes() >= b->bytes)
                ready = std::move(*taken);
        if (ready) {
            // The full prepared length is kept so the destructor unmaps all of it.
            b->bytes = ready->bytes();
            fd = ready->release_fd();
            memory = ready->release_memory();
        } else {
            fd = memfd_create("quorvelle-frame", MFD_CLOEXEC);
            if (fd < 0) return std::unexpected(Error::from_errno("memfd_create"));
            if (ftruncate(fd, static_cast<off_t>(b->bytes)) != 0) {
                // The error is made before close, which could change errno.
                Error e = Error::from_errno("cannot size a Wayland buffer");
                close(fd);
                return std::unexpected(e);
            }
            // Populated in one call: faulting a frame's pages in one by one on the first copy
            // costs several times as much here.
            memory = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
            if (memory == MAP_FAILED) {
                Error e = Error::from_errno("cannot map a Wayland buffer");
                close(fd);
                return std::unexpected(e);
            }
        }
        b->words = static_cast<std::uint32_t*>(memory);
        // The pool spans the whole mapping; the buffer uses width × height pixels from offset 0
        // with a stride of width × 4 bytes.
        wl_shm_pool* pool = wl_shm_create_pool(window_.loop().shm(), fd, static_cast<std::int32_t>(b->bytes));
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        b->buffer =
            wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_),
                                      static_cast<std::int32_t>(width_ * 4), WL_SHM_FORMAT_XRGB8888);
        // Buffers made from a destroyed pool stay usable until they are destroyed themselves.
        wl_shm_pool_destroy(pool);
        // The listener's data is the ShmBuffer itself, whose heap address does not move when
        // buffers_ grows.
        wl_buffer_add_listener(b->buffer, &buffer_listener, b.get());
        buffers_.push_back(std::move(b));
        return buffers_.back().get();
    }

    static void on_release(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
    static constexpr wl_buffer_listener buffer_listener{on_release};

    void drop_released_stale() {
        std::erase_if(buffers_, [](const std::unique_ptr<ShmBuffer>& b) { return b->stale && !b->busy; });
    }

    shell::WaylandWindow& window_;
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
    ShmBuffer* current_ = nullptr;
    ShmBuffer* last_shown_ = nullptr;  // the buffer of the last present, of the current size
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint64_t presents_ = 0;
    Ahead<SharedFrameMemory> first_buffer_;
};

}  // namespace

Result<std::unique_ptr<Presenter>> create_wayland_presenter(shell::Window& window,
                                                            Ahead<SharedFrameMemory> first_buffer) {
    auto* wayland = dynamic_cast<shell::WaylandWindow*>(&window);
    if (wayland == nullptr) return fail("the window does not belong to this Wayland event loop");
    return std::make_unique<WaylandPresenter>(*wayland, std::move(first_buffer));
}

}  // namespace qv
