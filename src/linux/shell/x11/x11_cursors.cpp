/*
 * Keeps the cursors of one X11 connection. Theme cursors are loaded by shape through the
 * xcb-cursor context on first request and cached, failures included, until destruction. Pixel
 * cursors go another way: cursor_pixels makes the words, which are uploaded into a depth-32 pixmap
 * and wrapped in a RENDER picture of the format argb_format finds. That picture becomes a cursor
 * owned by an X11CustomCursor.
 */
#include "linux/shell/x11/x11_cursors.h"

#include <algorithm>
#include <vector>

#include <xcb/render.h>
#include <xcb/xcb_cursor.h>

#include "linux/shell/cursor_names.h"
#include "linux/shell/cursor_pixels.h"
#include "linux/xcb/xcb_reply.h"

namespace qv::shell {
namespace {

// The RENDER picture format of 0xAARRGGBB words, which cursor images must have.
Result<xcb_render_pictformat_t> argb_format(xcb_connection_t* connection) {
    // The extension data comes from libxcb's record of the server's extensions, so a missing
    // RENDER fails before any RENDER request is sent.
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
    if (render == nullptr || !render->present) return fail("the X11 server has no RENDER extension for cursors");
    XcbPtr<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr));
    if (!formats) return fail("cannot query X11 picture formats");
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        // The first direct 32-bit format whose alpha, red, green and blue each take 8 bits at
        // shifts 24, 16, 8 and 0 is taken; any other layout would misread the cursor words.
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24 &&
            f.direct.alpha_mask == 0xff && f.direct.red_shift == 16 && f.direct.red_mask == 0xff &&
            f.direct.green_shift == 8 && f.direct.green_mask == 0xff && f.direct.blue_shift == 0 &&
            f.direct.blue_mask == 0xff) {
            return f.id;
        }
    }
    return fail("the X11 server has no ARGB picture format for cursors");
}

}  // namespace

// Only stores the handles and tries to create the theme context; no cursor is loaded until named
// asks for one.
X11Cursors::X11Cursors(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {
    // Without a context (no RENDER) every named cursor is the parent's.
    if (xcb_cursor_context_new(connection_, screen_, &context_) < 0) context_ = nullptr;
}

X11Cursors::~X11Cursors() {
    // Only theme cursors are freed here; a cached XCB_CURSOR_NONE stands for a failed lookup and
    // holds nothing, and cursors from create are freed by their own X11CustomCursor.
    for (auto& [shape, cursor] : named_) {
        if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(connection_, cursor);
    }
    if (context_ != nullptr) xcb_cursor_context_free(context_);
}

xcb_cursor_t X11Cursors::named(NamedCursor cursor) {
    // A cached XCB_CURSOR_NONE is returned as well, so a shape the theme lacks is looked up only
    // once.
    if (auto found = named_.find(cursor); found != named_.end()) return found->second;
    xcb_cursor_t loaded = XCB_CURSOR_NONE;
    if (context_ != nullptr) {
        // The shape's theme names are tried in order and the first that loads wins; e.g. if the
        // first name is missing and the second exists, the second is cached.
        for (const char* name : cursor_theme_names(cursor)) {
            loaded = xcb_cursor_load_cursor(context_, name);
            if (loaded != XCB_CURSOR_NONE) break;
        }
    }
    named_[cursor] = loaded;
    return loaded;
}

Result<std::shared_ptr<CustomCursor>> X11Cursors::create(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t hot_x,
                                                         std::uint32_t hot_y) {
    // cursor_pixels yields one 32-bit word per pixel, rows in order (the banding below indexes
    // them as y * width); any error it reports passes through unchanged.
    Result<std::vector<std::uint32_t>> words = cursor_pixels(rgba, width, height, hot_x, hot_y);
    if (!words) return fail(words.error());
    Result<xcb_render_pictformat_t> argb = argb_format(connection_);
    if (!argb) return fail(argb.error());

    xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, 32, pixmap, screen_->root, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
    // A large image goes in bands that each fit in one request.
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(connection_)} * 4 - 64;
    // The maximum request length counts 4-byte units, and 64 bytes are kept back for the request's
    // own fields. Example: 65535 units give 262076 bytes, so a 256-pixel-wide image (1024 bytes a
    // row) goes 255 rows per request. A row wider than the limit still goes one row at a time.
    const auto rows_per_request = static_cast<std::uint32_t>(std::max<std::size_t>(1, max_bytes / (width * 4)));
    for (std::uint32_t y = 0; y < height; y += rows_per_request) {
        // The last band takes only the rows left: height 600 at 255 rows per band gives bands of
        // 255, 255 and 90.
        const std::uint32_t rows = std::min(rows_per_request, height - y);
        // Each band lands at row y of the pixmap, read from the words that start at row y, with
        // rows × width × 4 bytes of data.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 32, rows * width * 4,
                      reinterpret_cast<const std::uint8_t*>(words->data() + std::size_t{y} * width));
    }
    xcb_render_picture_t picture = xcb_generate_id(connection_);
    xcb_render_create_picture(connection_, picture, pixmap, *argb, 0, nullptr);
    xcb_cursor_t cursor = xcb_generate_id(connection_);
    // Only the cursor creation is checked. The picture, graphics context and pixmap are freed
    // before that check, whether or not creation succeeded.
    xcb_void_cookie_t cookie = xcb_render_create_cursor_checked(
        connection_, cursor, picture, static_cast<std::uint16_t>(hot_x), static_cast<std::uint16_t>(hot_y));
    xcb_render_free_picture(connection_, picture);
    xcb_free_gc(connection_, gc);
    xcb_free_pixmap(connection_, pixmap);
    // A refused cursor is never wrapped, so no X11CustomCursor frees an id the server never
    // created.
    if (request_failed(connection_, cookie)) return fail("the X11 server refused the cursor image");
    // From here the X11CustomCursor owns the cursor id and frees it when its last shared owner
    // lets go.
    return std::make_shared<X11CustomCursor>(connection_, cursor);
}

}  // namespace qv::shell
