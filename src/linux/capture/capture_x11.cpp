/*
 * Reads the X11 root window with a single GetImage: into a memfd segment through MIT-SHM when the
 * connection is local and the server offers it, otherwise through the core request. X11Screenshot
 * owns whichever source holds the bytes, the libxcb reply or the shared mapping, and points
 * pixels_ into it. grab_x11_root checks the reply's depth, visual and byte count before handing
 * the shot over. take_image copies the bytes into a BgraImage with alpha forced to 255, and
 * keep_until_exit leaves the memory to the end of the process instead of freeing it.
 */
#include "linux/capture/capture_x11.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/memory/huge_pages.h"
#include "linux/xcb/display_connection.h"
#include "linux/xcb/xcb_reply.h"

namespace qv {
namespace {

// The byte order comes from the setup, bits per pixel from the first pixmap format of the reply's
// depth, and the masks from the visual with the reply's id; when no format or visual matches,
// those fields keep their zero defaults.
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
    // The visual id is searched through every allowed depth of the screen, not only the reply's
    // depth.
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

}  // namespace

// Example: a depth-30 visual at 32 bits per pixel with 10-bit masks fails both tests and is
// refused, while a depth-24 LSBFirst reply at 32 bits passes whatever its masks are.
bool x11_format_is_bgrx(const X11ImageFormat& format) {
    if (format.bits_per_pixel != 32 || format.msb_first) return false;
    const bool eight_bit_masks = format.red_mask == 0xff0000 && format.green_mask == 0xff00 && format.blue_mask == 0xff;
    return format.depth == 24 || format.depth == 32 || eight_bit_masks;
}

// Widened before multiplying: 65535 × 65535 × 4 is about 17 billion, past 32 bits.
bool x11_image_size_matches(std::uint16_t width, std::uint16_t height, std::uint64_t data_bytes) {
    return std::uint64_t{width} * height * 4 == data_bytes;
}

SharedPixels::SharedPixels(SharedPixels&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

SharedPixels& SharedPixels::operator=(SharedPixels&& other) noexcept {
    if (this != &other) {
        // The old mapping moves into gone and is unmapped at the end of the block; the self check
        // keeps a self-move from unmapping the object's own data.
        SharedPixels gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

SharedPixels::~SharedPixels() {
    // A released or moved-from object holds null and unmaps nothing.
    if (data_ != nullptr) ::munmap(data_, bytes_);
}

X11Screenshot::ServerReply& X11Screenshot::ServerReply::operator=(ServerReply&& other) noexcept {
    if (this != &other) {
        // The held reply is freed before taking the other's; skipping self-assignment keeps a
        // reply from being freed while still held.
        std::free(reply);
        reply = std::exchange(other.reply, nullptr);
    }
    return *this;
}

X11Screenshot::ServerReply::~ServerReply() { std::free(reply); }

// A kept reply stays reachable from here, so a leak checker does not report it.
void* kept_reply = nullptr;

// Without keep_, the variant's members free the reply or unmap the segment themselves; with it,
// the reply pointer moves to kept_reply and the mapping is released, so neither is given back.
X11Screenshot::~X11Screenshot() {
    if (!keep_) return;
    // Left to the process's end on purpose, see keep_until_exit.
    if (auto* reply = std::get_if<ServerReply>(&source_)) kept_reply = std::exchange(reply->reply, nullptr);
    if (auto* shared = std::get_if<SharedPixels>(&source_)) shared->release();
}

void X11Screenshot::keep_until_exit() { keep_ = true; }

Result<BgraImage> X11Screenshot::take_image() && {
    BgraImage image{.width = width_, .height = height_, .pixels = {}};
    // A bad_alloc while reserving becomes an error result naming the capture's size.
    try {
        reserve_with_huge_pages(image.pixels, pixels_.size());
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("out of memory for a {}x{} capture", width_, height_));
    }
    // In pieces that stay in the cache between the copy and the alpha.
    constexpr std::size_t piece = 64 * 1024;
    // Each piece is appended, then its fourth bytes set while still cached; 64 KiB is a multiple
    // of 4, so at + 3 always lands on an alpha byte, e.g. the second piece starts at 65536 and its
    // first alpha is 65539.
    for (std::size_t at = 0; at < pixels_.size(); at += piece) {
        const std::span<const std::uint8_t> from = pixels_.subspan(at, std::min(piece, pixels_.size() - at));
        image.pixels.insert(image.pixels.end(), from.begin(), from.end());
        for (std::size_t i = at + 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    }
    return image;
}

namespace {

// What a GetImage answered, whichever request asked.
struct RootReply {
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    std::span<const std::uint8_t> bytes;
};

// The server can map memory of ours only when the connection can carry a descriptor: a
// local socket, not TCP.
bool can_pass_descriptors(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // A failing getsockname counts as a connection that cannot carry a descriptor.
    if (::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_UNIX;
}

// Memory of `bytes` the server can write into, with a descriptor to hand it.
struct SharedSegment {
    SharedPixels pixels;
    int descriptor = -1;
};

// The memfd is sized to bytes and mapped read-only, since only the server writes into it; on any
// failure the descriptor is closed and the caller falls back to the core request.
std::optional<SharedSegment> make_shared_segment(std::size_t bytes) {
    const int descriptor = ::memfd_create("quorvelle-capture", MFD_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    void* data = MAP_FAILED;
    if (::ftruncate(descriptor, static_cast<off_t>(bytes)) == 0)
        data = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0);
    if (data == MAP_FAILED) {
        ::close(descriptor);
        return std::nullopt;
    }
    return SharedSegment{SharedPixels(static_cast<std::uint8_t*>(data), bytes), descriptor};
}

// The root through MIT-SHM, or nothing when the server does not offer it or refused it
// (the core request then asks again and reports any error of its own).
std::optional<RootReply> read_root_shared(xcb_connection_t* connection, const xcb_screen_t* screen, std::size_t bytes,
                                          SharedPixels& into) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || !extension->present || !can_pass_descriptors(connection)) return std::nullopt;
    std::optional<SharedSegment> segment = make_shared_segment(bytes);
    if (!segment) return std::nullopt;
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    // libxcb closes the descriptor once it is sent. The segment is never detached: the
    // server forgets it when the connection closes.
    const xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(connection, id, segment->descriptor, 0);
    // Offset 0 in the segment, every plane, ZPixmap so the pixels arrive packed.
    const xcb_shm_get_image_cookie_t asked =
        xcb_shm_get_image(connection, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels,
                          0xFFFFFFFFu, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0);
    xcb_generic_error_t* raw_error = nullptr;
    XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection, asked, &raw_error));
    const XcbPtr<xcb_generic_error_t> error(raw_error);
    // Answered by now: its outcome came before the image's.
    const bool refused = request_failed(connection, attached);
    // A size above the mapping would let the span run past it; on any failure segment's mapping is
    // unmapped as it goes out of scope.
    if (!reply || error || refused || reply->size > bytes) return std::nullopt;
    // Moved into the caller's SharedPixels only on success, so the span points into memory that
    // outlives this function.
    into = std::move(segment->pixels);
    return RootReply{reply->depth, reply->visual, std::span<const std::uint8_t>(into.data(), reply->size)};
}

}  // namespace

Result<X11Screenshot> grab_x11_root(const CaptureSizeKnown& size_known) {
    Result<DisplayConnection> display = DisplayConnection::open();
    if (!display) return fail(display.error());
    xcb_connection_t* connection = display->get();
    // Asked now, answered while this side goes on.
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = display->screen();
    const std::uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;
    // The size comes from the connection's screen, so size_known is called before any image
    // request is sent.
    if (size_known) size_known(width, height);

    X11Screenshot shot;
    shot.width_ = width;
    shot.height_ = height;
    // Widened to std::size_t before multiplying, as in x11_image_size_matches.
    const std::size_t bytes = std::size_t{width} * height * 4;
    SharedPixels shared;
    std::optional<RootReply> reply = read_root_shared(connection, screen, bytes, shared);
    if (reply) {
        // The span in reply already points into shared's mapping, which keeps its address when
        // moved into source_.
        shot.source_ = std::move(shared);
    } else {
        xcb_generic_error_t* error = nullptr;
        XcbPtr<xcb_get_image_reply_t> core(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, width, height, 0xFFFFFFFFu),
            &error));
        // An X error is reported with its code; a missing reply without one is put down to the
        // connection's status, or to a plain message when that reports nothing.
        if (error != nullptr) {
            const int code = error->error_code;
            std::free(error);
            return fail(fmt::format("X server refused GetImage (X error {})", code));
        }
        if (!core) {
            if (Status status = display->status(); !status) return fail(status.error());
            return fail("X server sent no image");
        }
        // The span is taken before ownership passes to ServerReply; the libxcb block itself does
        // not move.
        reply =
            RootReply{core->depth, core->visual,
                      std::span<const std::uint8_t>(xcb_get_image_data(core.get()),
                                                    static_cast<std::size_t>(xcb_get_image_data_length(core.get())))};
        shot.source_ = X11Screenshot::ServerReply(core.release());
    }
    display->last_request_answered();
    // The reply's own depth and visual decide, so an answer in a format other than B, G, R and
    // padding is refused rather than misread.
    if (!x11_format_is_bgrx(read_format(setup, screen, reply->depth, reply->visual)))
        return fail("unsupported X11 pixel format");
    // The data must be exactly width × height × 4, e.g. 1920 × 1080 gives 8294400 bytes; row
    // padding or a short reply is refused.
    if (!x11_image_size_matches(width, height, reply->bytes.size())) return fail("unexpected X11 image size");
    shot.pixels_ = reply->bytes;
    return shot;
}

Result<BgraImage> capture_x11(const CaptureSizeKnown& size_known) {
    Result<X11Screenshot> shot = grab_x11_root(size_known);
    if (!shot) return fail(shot.error());
    // The shot is copied into an image of its own; its reply or segment is then freed when the
    // shot goes out of scope.
    return std::move(*shot).take_image();
}

}  // namespace qv
