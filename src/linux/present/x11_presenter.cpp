#include "linux/present/x11_presenter.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <xcb/shm.h>

#include "core/memory/huge_pages.h"
#include "linux/xcb/xcb_reply.h"

namespace qv {
namespace {

// The frame words are 0x00RRGGBB in memory order of the machine; the window's visual must
// take exactly that, which every 24- and 32-bit TrueColor server on x86 and ARM does.
bool visual_takes_xrgb(xcb_connection_t* conn, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool bpp32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) bpp32 = it.data->bits_per_pixel == 32;
    }
    if (!bpp32) return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                   v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

// Bytes of one PutImage request: small enough that the server reads it into the buffer it
// keeps for the connection.
constexpr std::size_t put_strip_bytes = 64 * 1024;

class X11Presenter final : public Presenter {
public:
    X11Presenter(shell::X11Window& window, bool try_shm, PresenterMemory memory)
        : window_(window), conn_(window.loop().connection()), use_shm_(try_shm), memory_(std::move(memory)) {
        gc_ = xcb_generate_id(conn_);
        const std::uint32_t no_exposures = 0;
        xcb_create_gc(conn_, gc_, window_.xcb_window(), XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
        window_.set_expose_handler([this](int x, int y, int w, int h) { repair(x, y, w, h); });
    }

    ~X11Presenter() override {
        window_.set_expose_handler(nullptr);
        release();
        xcb_free_gc(conn_, gc_);
        xcb_flush(conn_);
    }

    X11Transport transport() const { return use_shm_ ? X11Transport::SharedMemory : X11Transport::PutImage; }

    Status resize(std::uint32_t width, std::uint32_t height) override {
        if (width == width_ && height == height_ && words_ != nullptr) return {};
        release();
        if (width == 0 || height == 0 || width > 32767 || height > 32767) {
            return fail("Failed to resize X11 buffer");
        }
        const std::size_t bytes = std::size_t{width} * height * 4;
        if (use_shm_ && !attach_shared(bytes)) use_shm_ = false;  // a remote or restricted server
        if (segment_ == 0 && !allocate_private(bytes)) return fail("Failed to resize X11 buffer");
        width_ = width;
        height_ = height;
        age_ = 0;
        return {};
    }

    Result<PresentBuffer> acquire_buffer() override {
        if (words_ == nullptr) return fail("Failed to resize X11 buffer");
        const std::span<std::uint32_t> words{words_, std::size_t{width_} * height_};
        // One buffer: once presented it holds what the window shows.
        return PresentBuffer{words, width_, height_, age_, age_ == 1 ? words : std::span<std::uint32_t>{}};
    }

    Status present(PixelRect damage) override {
        if (words_ == nullptr) return fail("Failed to draw image to window");
        clip(damage);
        if (damage.width == 0 || damage.height == 0) damage = {0, 0, width_, height_};
        if (!put(damage, true)) return fail("Failed to draw image to window");
        // The window now shows the buffer; the buffer itself is unchanged.
        age_ = 1;
        return {};
    }

private:
    bool allocate_private(std::size_t bytes) {
        try {
            reserve_with_huge_pages(private_, bytes / 4);
            private_.resize(bytes / 4);
        } catch (const std::bad_alloc&) {
            return false;
        }
        words_ = private_.data();
        return true;
    }

    bool attach_shared(std::size_t bytes) {
        std::optional<SharedFrameMemory> shared;
        if (memory_.shared.pending())
            if (Result<SharedFrameMemory> taken = memory_.shared.take(); taken && taken->bytes() == bytes)
                shared = std::move(*taken);
        if (!shared) shared = SharedFrameMemory::create(bytes);
        if (!shared) return false;
        xcb_shm_seg_t segment = xcb_generate_id(conn_);
        // The connection takes the descriptor and closes it once sent.
        if (request_failed(conn_, xcb_shm_attach_fd_checked(conn_, segment, shared->release_fd(), 0))) return false;
        segment_ = segment;
        words_ = static_cast<std::uint32_t*>(shared->release_memory());
        mapped_bytes_ = bytes;
        return true;
    }

    void release() {
        if (words_ == nullptr) return;
        if (segment_ != 0) {
            xcb_shm_detach(conn_, segment_);
            munmap(words_, mapped_bytes_);
            segment_ = 0;
            mapped_bytes_ = 0;
        }
        private_ = {};
        words_ = nullptr;
        width_ = height_ = 0;
        age_ = 0;
    }

    void clip(PixelRect& r) const {
        r.x = std::min(r.x, width_);
        r.y = std::min(r.y, height_);
        r.width = std::min(r.width, width_ - r.x);
        r.height = std::min(r.height, height_ - r.y);
    }

    // Sends a rectangle of the buffer to the window; with `wait`, until the server has
    // taken it (the buffer may then be written again) and reports whether it did.
    bool put(const PixelRect& r, bool wait) {
        const xcb_window_t window = window_.xcb_window();
        const std::uint8_t depth = window_.loop().screen()->root_depth;
        std::vector<xcb_void_cookie_t> cookies;
        if (segment_ != 0) {
            cookies.push_back(xcb_shm_put_image_checked(
                conn_, window, gc_, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_),
                static_cast<std::uint16_t>(r.x), static_cast<std::uint16_t>(r.y), static_cast<std::uint16_t>(r.width),
                static_cast<std::uint16_t>(r.height), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0));
        } else {
            // Rows of the rectangle in small requests: the server reads each into a buffer it
            // keeps, where one frame-sized request would land in fresh memory on its side.
            // Whole rows are sent from the buffer itself; parts of rows through a small copy.
            const std::size_t row_bytes = std::size_t{r.width} * 4;
            const std::size_t max_bytes =
                std::min(put_strip_bytes, std::size_t{xcb_get_maximum_request_length(conn_)} * 4 - 64);
            const std::uint32_t rows_per_request =
                static_cast<std::uint32_t>(std::clamp<std::size_t>(max_bytes / row_bytes, 1, r.height));
            const bool whole_rows = r.x == 0 && r.width == width_;
            if (!whole_rows) staging_.resize(row_bytes * rows_per_request);
            for (std::uint32_t y = 0; y < r.height; y += rows_per_request) {
                const std::uint32_t rows = std::min(rows_per_request, r.height - y);
                const std::uint32_t* first = words_ + std::size_t{r.y + y} * width_ + r.x;
                const auto* data = reinterpret_cast<const std::uint8_t*>(first);
                if (!whole_rows) {
                    for (std::uint32_t i = 0; i < rows; ++i)
                        std::memcpy(staging_.data() + i * row_bytes, first + std::size_t{i} * width_, row_bytes);
                    data = staging_.data();
                }
                cookies.push_back(xcb_put_image_checked(
                    conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(r.y + y), 0, depth, static_cast<std::uint32_t>(rows * row_bytes), data));
            }
        }
        bool ok = true;
        for (xcb_void_cookie_t cookie : cookies) {
            if (!wait) {
                xcb_discard_reply(conn_, cookie.sequence);
                continue;
            }
            if (request_failed(conn_, cookie)) ok = false;
        }
        if (!wait) xcb_flush(conn_);
        return ok && xcb_connection_has_error(conn_) == 0;
    }

    // The server lost part of the window (mapped late, uncovered): show the last frame again.
    void repair(int x, int y, int w, int h) {
        if (words_ == nullptr || age_ == 0 || x < 0 || y < 0 || w <= 0 || h <= 0) return;
        PixelRect r{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(w),
                    static_cast<std::uint32_t>(h)};
        clip(r);
        if (r.width != 0 && r.height != 0) put(r, false);
    }

    shell::X11Window& window_;
    xcb_connection_t* conn_;
    xcb_gcontext_t gc_ = 0;
    bool use_shm_;
    xcb_shm_seg_t segment_ = 0;
    std::uint32_t* words_ = nullptr;
    std::size_t mapped_bytes_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t age_ = 0;
    std::vector<std::uint8_t> staging_;
    std::vector<std::uint32_t> private_;  // the buffer where no shared memory serves
    PresenterMemory memory_;
};

}  // namespace

Result<std::unique_ptr<Presenter>> create_x11_presenter(shell::X11Window& window, PresenterMemory memory) {
    xcb_connection_t* conn = window.loop().connection();
    if (!visual_takes_xrgb(conn, window.loop().screen())) return fail("the X11 display's visual is not 24-bit RGB");
    bool shm = false;
    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id); ext && ext->present) {
        XcbPtr<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr));
        // Descriptor passing (AttachFd) came with version 1.2.
        shm = version && (version->major_version > 1 || version->minor_version >= 2);
    }
    return std::make_unique<X11Presenter>(window, shm, std::move(memory));
}

X11Transport x11_transport(const Presenter& presenter) {
    const auto* x11 = dynamic_cast<const X11Presenter*>(&presenter);
    return x11 != nullptr ? x11->transport() : X11Transport::PutImage;
}

}  // namespace qv
