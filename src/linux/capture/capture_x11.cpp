#include "linux/capture/capture_x11.h"

#include <sys/mman.h>
#include <unistd.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/memory/huge_pages.h"
#include "linux/xcb/display_connection.h"
#include "linux/xcb/xcb_reply.h"

namespace qv {
namespace {

X11ImageFormat read_format(const xcb_setup_t* setup, const xcb_screen_t* screen, std::uint8_t depth,
                           xcb_visualid_t visual) {
    X11ImageFormat format;
    format.depth = depth;
    format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            format.bits_per_pixel = it.data->bits_per_pixel;
            break;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id != visual) continue;
            format.red_mask = visuals.data->red_mask;
            format.green_mask = visuals.data->green_mask;
            format.blue_mask = visuals.data->blue_mask;
            return format;
        }
    }
    return format;
}

// Unmapped when dropped unless the screenshot takes it; never copied.
struct Mapping {
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    void* memory = MAP_FAILED;
    std::size_t bytes = 0;
    ~Mapping() {
        if (memory != MAP_FAILED) munmap(memory, bytes);
    }
};

}  // namespace

// The root written by the server straight into a shared segment. A frame-sized reply
// through the socket costs several times as much, far more still while other programs
// keep the processors busy. Nothing when the server cannot share memory with this client
// (remote, too old, or refusing): the core request serves then. An image the server did
// write but in a form the capture cannot read is an error, as it would be by the socket.
std::optional<Result<X11Screenshot>> grab_shared(xcb_connection_t* connection, const xcb_setup_t* setup,
                                                 const xcb_screen_t* screen) {
    const std::uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::size_t bytes = std::size_t{width} * height * 4;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (bytes == 0 || extension == nullptr || !extension->present) return std::nullopt;
    XcbPtr<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    // Descriptor passing (AttachFd) came with version 1.2.
    if (!version || (version->major_version == 1 && version->minor_version < 2)) return std::nullopt;

    Mapping mapping;
    const int fd = memfd_create("quorvelle-capture", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        mapping.memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
        mapping.bytes = bytes;
    }
    if (mapping.memory == MAP_FAILED) {
        close(fd);
        return std::nullopt;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The connection takes the descriptor and closes it once sent.
    if (request_failed(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0))) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(connection,
                                xcb_shm_get_image(connection, screen->root, 0, 0, width, height, 0xFFFFFFFFu,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                &error));
    xcb_shm_detach(connection, segment);
    xcb_flush(connection);
    const bool refused = error != nullptr;
    std::free(error);
    if (refused || !reply) return std::nullopt;

    const X11ImageFormat format = read_format(setup, screen, reply->depth, reply->visual);
    if (!x11_format_is_bgrx(format)) return fail("unsupported X11 pixel format");
    if (!x11_image_size_matches(width, height, reply->size)) return fail("unexpected X11 image size");
    X11Screenshot shot;
    shot.reply_.get_deleter().mapped = bytes;
    shot.reply_.reset(std::exchange(mapping.memory, MAP_FAILED));
    shot.data_ = static_cast<const std::uint8_t*>(shot.reply_.get());
    shot.size_ = bytes;
    shot.width_ = width;
    shot.height_ = height;
    return shot;
}

bool x11_format_is_bgrx(const X11ImageFormat& format) {
    if (format.bits_per_pixel != 32 || format.msb_first) return false;
    const bool eight_bit_masks = format.red_mask == 0xff0000 && format.green_mask == 0xff00 && format.blue_mask == 0xff;
    return format.depth == 24 || format.depth == 32 || eight_bit_masks;
}

bool x11_image_size_matches(std::uint16_t width, std::uint16_t height, std::uint64_t data_bytes) {
    return std::uint64_t{width} * height * 4 == data_bytes;
}

// A kept reply stays reachable from here, so a leak checker does not report it.
void* kept_reply = nullptr;

void X11Screenshot::Free::operator()(void* reply) const {
    if (keep)
        kept_reply = reply;
    else if (mapped != 0)
        munmap(reply, mapped);
    else
        std::free(reply);
}

void X11Screenshot::keep_until_exit() { reply_.get_deleter().keep = true; }

Result<BgraImage> X11Screenshot::to_image() const {
    BgraImage image;
    image.width = width_;
    image.height = height_;
    try {
        reserve_with_huge_pages(image.pixels, size_);
        image.pixels.assign(data_, data_ + size_);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("out of memory for a {}x{} capture", width_, height_));
    }
    std::uint8_t* pixels = image.pixels.data();
    for (std::size_t at = 3; at < size_; at += 4) pixels[at] = 255;
    return image;
}

Result<X11Screenshot> grab_x11_root() {
    Result<DisplayConnection> display = DisplayConnection::open();
    if (!display) return fail(display.error());
    xcb_connection_t* connection = display->get();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = display->screen();

    if (std::optional<Result<X11Screenshot>> shared = grab_shared(connection, setup, screen)) return std::move(*shared);

    const std::uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;
    xcb_get_image_cookie_t cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, width, height, 0xFFFFFFFFu);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, &error);
    display->last_request_answered();
    X11Screenshot shot;
    shot.reply_.reset(reply);
    if (error != nullptr) {
        const int code = error->error_code;
        std::free(error);
        return fail(fmt::format("X server refused GetImage (X error {})", code));
    }
    if (reply == nullptr) {
        if (Status status = display->status(); !status) return fail(status.error());
        return fail("X server sent no image");
    }

    const X11ImageFormat format = read_format(setup, screen, reply->depth, reply->visual);
    if (!x11_format_is_bgrx(format)) return fail("unsupported X11 pixel format");
    const std::uint64_t bytes = static_cast<std::uint64_t>(xcb_get_image_data_length(reply));
    if (!x11_image_size_matches(width, height, bytes)) return fail("unexpected X11 image size");

    shot.data_ = xcb_get_image_data(reply);
    shot.size_ = static_cast<std::size_t>(bytes);
    shot.width_ = width;
    shot.height_ = height;
    return shot;
}

Result<BgraImage> capture_x11() {
    Result<X11Screenshot> shot = grab_x11_root();
    if (!shot) return fail(shot.error());
    return shot->to_image();
}

}  // namespace qv
