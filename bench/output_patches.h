/*
 * Binds the shared-memory global, the wlr screencopy manager at version 3 or lower, and every
 * wl_output of version 4 or later while the constructor runs. read() then queues one region
 * capture per place before anything is sent, and pumps the connection until each capture is done
 * or five seconds pass. Each capture is a heap Frame whose address is the listener's user data.
 * The compositor's buffer events fill in its format and size, copy() gives it a memfd-backed shm
 * buffer, and the ready event turns the copied bytes into words. Frames live only inside one
 * read() call and are released before it returns.
 */
#pragma once

// Small patches of one Wayland output read through the compositor's screen copy, on one
// connection kept open: every patch of a round comes from the same output frame, a round
// completes within an output frame, and no process is started per read.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wayland/wlr-screencopy-unstable-v1-client-protocol.h"

namespace qv::bench {

class OutputPatchReader {
public:
    // Connects to WAYLAND_DISPLAY and finds the output named `output_name`; see ok().
    explicit OutputPatchReader(std::string output_name) : wanted_(std::move(output_name)) {
        display_ = wl_display_connect(nullptr);
        // Without a connection every other handle stays null, so ok() is false and the destructor
        // skips them.
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        // The first roundtrip brings the globals, which global() binds; the events of outputs
        // bound there only arrive on a further roundtrip.
        wl_display_roundtrip(display_);
        wl_display_roundtrip(display_);  // the outputs' names
    }
    ~OutputPatchReader() {
        // Proxies go before wl_display_disconnect, which closes the connection they belong to.
        for (auto& [output, name] : outputs_) wl_output_destroy(output);
        if (manager_) zwlr_screencopy_manager_v1_destroy(manager_);
        if (shm_) wl_shm_destroy(shm_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }
    OutputPatchReader(const OutputPatchReader&) = delete;
    OutputPatchReader& operator=(const OutputPatchReader&) = delete;

    // Also false when no bound output announced the wanted name; outputs below version 4 are never
    // bound, so they never match.
    bool ok() const { return display_ && shm_ && manager_ && output() != nullptr; }

    // The `size` × `size` patches at the given output places, as 0x00RRGGBB words, rows top
    // first; an empty vector for a patch that could not be read.
    std::vector<std::vector<std::uint32_t>> read(const std::vector<std::pair<int, int>>& places, int size) {
        // Frames are held by unique_ptr so their addresses, given to the listeners as user data,
        // stay fixed while the vector grows.
        std::vector<std::unique_ptr<Frame>> frames;
        // One empty patch per place, so the result always has as many entries as places.
        if (!ok()) return std::vector<std::vector<std::uint32_t>>(places.size());
        for (auto [x, y] : places) {
            auto frame = std::make_unique<Frame>();
            frame->owner = this;
            // The second argument leaves the cursor out. The request is only buffered here;
            // nothing goes out until the first flush in the loop below.
            frame->handle = zwlr_screencopy_manager_v1_capture_output_region(manager_, 0, output(), x, y, size, size);
            zwlr_screencopy_frame_v1_add_listener(frame->handle, &frame_listener, frame.get());
            frames.push_back(std::move(frame));
        }
        // One deadline for the whole round, not one per patch.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto finished = [&] {
            for (auto& f : frames)
                if (!f->done) return false;
            return true;
        };
        while (!finished() && std::chrono::steady_clock::now() < deadline) {
            // EAGAIN means the socket is full and the rest is sent on a later pass; any other
            // error ends the wait.
            if (wl_display_flush(display_) < 0 && errno != EAGAIN) break;
            // prepare_read refuses while events are already queued, and those must be dispatched
            // before more are read.
            if (wl_display_prepare_read(display_) != 0) {
                wl_display_dispatch_pending(display_);
                continue;
            }
            pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
            // The 100 ms poll limit makes the loop check the deadline again even when nothing
            // arrives.
            if (::poll(&fd, 1, 100) > 0) {
                wl_display_read_events(display_);
            } else {
                // A prepared read must end in either read_events or cancel_read, or later reads
                // stay blocked.
                wl_display_cancel_read(display_);
            }
            wl_display_dispatch_pending(display_);
        }
        std::vector<std::vector<std::uint32_t>> out;
        for (auto& f : frames) {
            // Only frames whose pixels were taken are ready; failed, unsupported or timed-out
            // captures give an empty vector.
            out.push_back(f->ready ? std::move(f->words) : std::vector<std::uint32_t>{});
            f->release();
        }
        return out;
    }

private:
    std::string wanted_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* manager_ = nullptr;
    // Decides whether the copy starts on the buffer event (below 3) or waits for buffer_done (3).
    std::uint32_t manager_version_ = 1;
    // A name stays empty until that output's name event arrives.
    std::vector<std::pair<wl_output*, std::string>> outputs_;

    // One capture. done means nothing more is waited for; ready means words holds the patch.
    struct Frame {
        OutputPatchReader* owner = nullptr;
        zwlr_screencopy_frame_v1* handle = nullptr;
        // Bit 1 of flags marks a vertically inverted buffer.
        std::uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
        wl_buffer* buffer = nullptr;
        void* memory = nullptr;
        std::size_t bytes = 0;
        bool done = false, ready = false;
        std::vector<std::uint32_t> words;

        void release() {
            if (buffer) wl_buffer_destroy(buffer);
            if (memory) munmap(memory, bytes);
            if (handle) zwlr_screencopy_frame_v1_destroy(handle);
            // Nulling the handles makes the destructor's second release() do nothing.
            buffer = nullptr, memory = nullptr, handle = nullptr;
        }
        ~Frame() { release(); }

        // Makes the shared buffer the copy goes into and asks for the copy.
        void copy() {
            // A 64 × 64 patch with a stride of 256 gives 16384 bytes.
            bytes = std::size_t{stride} * height;
            const int fd = memfd_create("qv-bench-patch", MFD_CLOEXEC);
            // A failure marks the frame done without ready, so read() stops waiting for it and
            // returns an empty patch.
            if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
                if (fd >= 0) close(fd);
                done = true;
                return;
            }
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory == MAP_FAILED) {
                memory = nullptr;
                close(fd);
                done = true;
                return;
            }
            wl_shm_pool* pool = wl_shm_create_pool(owner->shm_, fd, int(bytes));
            buffer = wl_shm_pool_create_buffer(pool, 0, int(width), int(height), int(stride), format);
            // The buffer keeps its storage after the pool proxy and the fd are gone, and the
            // mapping stays for take_pixels().
            wl_shm_pool_destroy(pool);
            close(fd);
            zwlr_screencopy_frame_v1_copy(handle, buffer);
        }

        void take_pixels() {
            constexpr std::uint32_t xbgr = 0x34324258, abgr = 0x34324241;
            const bool swapped = format == xbgr || format == abgr;
            // Any other format leaves ready false, so the patch comes back empty.
            if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888 && !swapped) return;
            for (std::uint32_t row = 0; row < height; ++row) {
                // An inverted buffer is read bottom up so rows still come out top first; for
                // height 64, output row 0 comes from buffer row 63.
                const std::uint32_t from = (flags & 1) ? height - 1 - row : row;
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint32_t word;
                    // Four bytes per pixel; stride may exceed width × 4, and memcpy makes no
                    // alignment assumption.
                    std::memcpy(&word, static_cast<const std::uint8_t*>(memory) + from * stride + x * 4, 4);
                    // Exchanges the lowest and third bytes: 0x00112233 becomes 0x00332211.
                    if (swapped) word = (word & 0xFF00u) | (word & 0xFFu) << 16 | (word >> 16 & 0xFFu);
                    // The mask drops the top byte, leaving 0x00RRGGBB.
                    words.push_back(word & 0xFFFFFFu);
                }
            }
            ready = true;
        }
    };

    wl_output* output() const {
        for (auto& [output, name] : outputs_)
            if (name == wanted_) return output;
        return nullptr;
    }

    static void global(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<OutputPatchReader*>(data);
        const std::string name = interface;
        if (name == wl_shm_interface.name) {
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
        } else if (name == zwlr_screencopy_manager_v1_interface.name) {
            // Capped at 3, the last version whose events this listener covers. With a lower
            // version the copy starts on the buffer event instead of buffer_done.
            self->manager_version_ = std::min<std::uint32_t>(version, 3);
            self->manager_ = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, id, &zwlr_screencopy_manager_v1_interface, self->manager_version_));
        } else if (name == wl_output_interface.name && version >= 4) {
            // Version 4 is the first with the name event.
            auto* output = static_cast<wl_output*>(wl_registry_bind(registry, id, &wl_output_interface, 4));
            self->outputs_.emplace_back(output, std::string());
            wl_output_add_listener(output, &output_listener, self);
        }
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registry_listener{global, global_remove};

    // Copies the name into the matching entry, since the char pointer is only valid during the
    // callback.
    static void output_name(void* data, wl_output* output, const char* name) {
        for (auto& [o, n] : static_cast<OutputPatchReader*>(data)->outputs_)
            if (o == output) n = name;
    }
    // Only the name event matters, but every slot needs a function because libwayland calls
    // whatever the listener holds.
    static constexpr wl_output_listener output_listener{
        [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
           const char*, std::int32_t) {},
        [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
        [](void*, wl_output*) {},
        [](void*, wl_output*, std::int32_t) {},
        output_name,
        [](void*, wl_output*, const char*) {}};

    static Frame* frame_of(void* data) { return static_cast<Frame*>(data); }
    static constexpr zwlr_screencopy_frame_v1_listener frame_listener{
        // buffer: with version 3 more offers may follow until buffer_done.
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
           std::uint32_t stride) {
            Frame* f = frame_of(data);
            f->format = format, f->width = width, f->height = height, f->stride = stride;
            // Each shm offer overwrites the last, so at version 3 the copy waits for buffer_done
            // and uses the final one.
            if (f->owner->manager_version_ < 3) f->copy();
        },
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) { frame_of(data)->flags = flags; },
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
            // Ready event; its timestamp is ignored.
            Frame* f = frame_of(data);
            f->take_pixels();
            f->done = true;
        },
        [](void* data, zwlr_screencopy_frame_v1*) { frame_of(data)->done = true; },
        [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void* data, zwlr_screencopy_frame_v1*) {
            Frame* f = frame_of(data);
            // A width of 0 means no shm buffer was offered, so nothing can be copied and the
            // capture is given up.
            if (f->width == 0) {
                f->done = true;
                return;
            }
            f->copy();
        }};
};

}  // namespace qv::bench
