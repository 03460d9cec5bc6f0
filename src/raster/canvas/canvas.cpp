/*
 * Binds a Pixmap to a rasteriser context on first use and keeps that context matching the pixmap:
 * it is rebuilt after an error or when the pixel buffer has moved, and the row band and clip are
 * re-applied to it each time either changes. Drawing code asks cairo() for the context on each
 * call, reports the pixels it may touch through note_ink, and brackets direct byte writes with
 * begin_direct_access and end_direct_access. release() tears down the context and surface; the
 * destructor calls it.
 */
#include "raster/canvas/canvas.h"

#include <algorithm>
#include <cmath>

#include "raster/text/text_engine.h"

namespace qv {
namespace {

// The rasteriser's image surfaces hold at most 32767 pixels a side.
constexpr std::uint32_t max_side = 32767;

}  // namespace

// Each protected or public constructor sets exactly one of mask_scratch and whole_mask_.
PixelCanvas::PixelCanvas(Pixmap& pixmap_, CoverageMask& scratch, Transform transform_, Transform base_transform_)
    : pixmap(pixmap_), transform(transform_), base_transform(base_transform_), mask_scratch(&scratch) {}

PixelCanvas::PixelCanvas(Pixmap& pixmap_, std::optional<CoverageMask>& whole_mask, Transform transform_,
                         Transform base_transform_)
    : pixmap(pixmap_), transform(transform_), base_transform(base_transform_), whole_mask_(&whole_mask) {}

PixelCanvas::~PixelCanvas() { release(); }

Canvas::Canvas(TextEngine& engine_, Pixmap& pixmap_, Transform transform_, Transform base_transform_)
    : PixelCanvas(pixmap_, engine_.coverage_mask, transform_, base_transform_), engine(engine_) {}

void PixelCanvas::release() {
    // The context goes first because it refers to the surface; finishing the surface then
    // completes any pending drawing into the pixmap's bytes. Nulling all three makes the next
    // cairo() build afresh.
    if (cr_) cairo_destroy(cr_);
    if (surface_) {
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
    }
    cr_ = nullptr;
    surface_ = nullptr;
    bound_to_ = nullptr;
}

void PixelCanvas::note_ink(const Box& device) {
    if (!ink) return;
    const double w = pixmap.width, h = pixmap.height;
    Box b = device;
    // Anti-aliasing reaches into the pixel beyond a fractional edge.
    if (!box_is_finite(b)) b = Box{0, 0, w, h};
    // Each edge moves out to the whole pixel beyond it, then is clamped to the pixmap: a box from
    // x 2.3 to 5.6 over a 10-wide pixmap gives 1 and 7, a rect at x 1 of width 6.
    const double x0 = std::clamp(std::floor(b.x0) - 1, 0.0, w), x1 = std::clamp(std::ceil(b.x1) + 1, 0.0, w);
    const double y0 = std::clamp(std::floor(b.y0) - 1, 0.0, h), y1 = std::clamp(std::ceil(b.y1) + 1, 0.0, h);
    // Nothing is added for a box wholly outside the pixmap or a pixmap with no pixels, where both
    // ends clamp to the same edge.
    if (!(x0 < x1) || !(y0 < y1)) return;
    ink->push_back(PixelRect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)});
}

cairo_t* PixelCanvas::cairo() {
    // Drawing calls then see no context and only note their ink.
    if (measure_only) return nullptr;
    // A context that went into an error state stays there: start a fresh one rather than
    // lose the rest of the frame.
    if (cr_ && (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || bound_to_ != pixmap.pixels.data())) release();
    if (cr_) return cr_;
    // The same side limit as the rasteriser's image surfaces; a buffer short of the pixmap's
    // pixels is never wrapped.
    if (pixmap.width == 0 || pixmap.height == 0 || pixmap.width > max_side || pixmap.height > max_side ||
        !pixmap.holds_all_pixels())
        return nullptr;
    // The surface draws straight into the pixmap's bytes; bound_to_ remembers which buffer, so a
    // reallocated buffer is noticed above.
    surface_ =
        cairo_image_surface_create_for_data(pixmap.pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixmap.width),
                                            static_cast<int>(pixmap.height), static_cast<int>(pixmap.stride()));
    cr_ = cairo_create(surface_);
    bound_to_ = pixmap.pixels.data();
    // A context that fails to be created is released at once, so the next call tries again.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        release();
        return nullptr;
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    // A new context starts unclipped, so the band and clip stored so far are installed here.
    apply_clip();
    return cr_;
}

void PixelCanvas::set_clip(std::optional<PixelRect> clip) {
    // Stored even without a context; cairo() applies it when it makes one.
    clip_ = clip;
    if (cr_) apply_clip();
}

void PixelCanvas::set_rows(std::uint32_t first, std::uint32_t count) {
    // A band past the pixmap is cut to it: with height 100, first 90 and count 20 give rows 90 to
    // 100; first 150 gives top 100 and no rows.
    const std::uint32_t top = std::min(first, pixmap.height);
    rows_ = PixelRect{0, top, pixmap.width, std::min(count, pixmap.height - top)};
    if (cr_) apply_clip();
}

std::optional<PixelRect> PixelCanvas::writable() const {
    if (!rows_) return clip_;
    if (!clip_) return rows_;
    return intersection(*clip_, *rows_);
}

void PixelCanvas::apply_clip() {
    // Clips set one after another intersect, so the context ends up limited to exactly writable();
    // the new path also discards any path in progress.
    cairo_reset_clip(cr_);
    for (const std::optional<PixelRect>& rect : {rows_, clip_}) {
        if (!rect) continue;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, rect->x, rect->y, rect->width, rect->height);
        cairo_clip(cr_);
    }
}

void PixelCanvas::begin_direct_access() {
    // Pending drawing must reach the bytes before they are read or written directly.
    if (surface_) cairo_surface_flush(surface_);
}

void PixelCanvas::end_direct_access() {
    // Tells the rasteriser the bytes changed so it drops anything cached about them.
    if (surface_) cairo_surface_mark_dirty(surface_);
}

}  // namespace qv
