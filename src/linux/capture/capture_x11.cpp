#include "linux/capture/capture_x11.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace

bool x11_format_is_bgrx(const X11ImageFormat& format) {
    if (format.bits_per_pixel != 32 || format.msb_first) return false;
    const bool eight_bit_masks = format.red_mask == 0xff0000 && format.green_mask == 0xff00 && format.blue_mask == 0xff;
    return format.depth == 24 || format.depth == 32 || eight_bit_masks;
}

bool x11_image_size_matches(std::uint16_t width, std::uint16_t height, std::uint64_t data_bytes) {
    return std::uint64_t{width} * height * 4 == data_bytes;
}

// A kept image stays reachable from here, so a leak checker does not report it.
std::vector<std::uint8_t>* kept_pixels = nullptr;

X11Screenshot::~X11Screenshot() {
    if (!keep_ || image_.pixels.empty()) return;
    // Leaked on purpose, see keep_until_exit.
    kept_pixels = new (std::nothrow) std::vector<std::uint8_t>(std::move(image_.pixels));
}

void X11Screenshot::keep_until_exit() { keep_ = true; }

BgraImage X11Screenshot::take_image() && { return std::move(image_); }

namespace {

// Rows per GetImage: a strip of at most this many bytes. A whole frame in one reply lands in
// fresh memory on both sides (the server's output buffer, the client's reply), whose first
// touch costs more here than the copy; strips this small are served from buffers that stay
// warm, and their replies come from the heap below malloc's mapping threshold.
constexpr std::size_t strip_bytes = 64 * 1024;
// Strips asked for ahead of the one being read: enough to keep the server busy while this
// side copies, few enough that its output never piles up.
constexpr std::size_t strips_in_flight = 32;

}  // namespace

Result<X11Screenshot> grab_x11_root(const CaptureSizeKnown& size_known) {
    Result<DisplayConnection> display = DisplayConnection::open();
    if (!display) return fail(display.error());
    xcb_connection_t* connection = display->get();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = display->screen();
    const std::uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::size_t row_bytes = std::size_t{width} * 4;
    const std::uint16_t rows_per_strip = static_cast<std::uint16_t>(
        std::clamp<std::size_t>(strip_bytes / std::max<std::size_t>(row_bytes, 1), 1, 0xFFFF));

    if (size_known) size_known(width, height);

    X11Screenshot shot;
    shot.image_.width = width;
    shot.image_.height = height;
    try {
        reserve_with_huge_pages(shot.image_.pixels, row_bytes * height);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("out of memory for a {}x{} capture", width, height));
    }

    std::deque<std::pair<xcb_get_image_cookie_t, std::uint16_t>> pending;  // cookie, rows
    std::uint32_t next_row = 0;
    auto ask_ahead = [&] {
        while (next_row < height && pending.size() < strips_in_flight) {
            const auto rows = static_cast<std::uint16_t>(std::min<std::uint32_t>(rows_per_strip, height - next_row));
            pending.emplace_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0,
                                               static_cast<std::int16_t>(next_row), width, rows, 0xFFFFFFFFu),
                                 rows);
            next_row += rows;
        }
    };
    bool format_checked = false;
    ask_ahead();
    while (!pending.empty()) {
        const auto [cookie, rows] = pending.front();
        pending.pop_front();
        xcb_generic_error_t* error = nullptr;
        XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection, cookie, &error));
        if (pending.empty() && next_row >= height) display->last_request_answered();
        if (error != nullptr) {
            const int code = error->error_code;
            std::free(error);
            return fail(fmt::format("X server refused GetImage (X error {})", code));
        }
        if (!reply) {
            if (Status status = display->status(); !status) return fail(status.error());
            return fail("X server sent no image");
        }
        ask_ahead();
        if (!format_checked) {
            const X11ImageFormat format = read_format(setup, screen, reply->depth, reply->visual);
            if (!x11_format_is_bgrx(format)) return fail("unsupported X11 pixel format");
            format_checked = true;
        }
        const auto bytes = static_cast<std::uint64_t>(xcb_get_image_data_length(reply.get()));
        if (!x11_image_size_matches(width, rows, bytes)) return fail("unexpected X11 image size");
        // The padding byte becomes alpha while the strip is still in the cache.
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        std::vector<std::uint8_t>& pixels = shot.image_.pixels;
        const std::size_t at = pixels.size();
        pixels.insert(pixels.end(), data, data + bytes);
        for (std::size_t i = at + 3; i < pixels.size(); i += 4) pixels[i] = 255;
    }
    return shot;
}

Result<BgraImage> capture_x11(const CaptureSizeKnown& size_known) {
    Result<X11Screenshot> shot = grab_x11_root(size_known);
    if (!shot) return fail(shot.error());
    return std::move(*shot).take_image();
}

}  // namespace qv
