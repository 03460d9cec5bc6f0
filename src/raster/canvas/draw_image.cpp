/*
 * Draws a 32-bit ARGB pixel buffer through transform t. The image rectangle becomes a path in
 * pixmap pixels, which gives the ink box and is later cut and filled. The paint record gets the
 * transform and every image row. The fill's source is a bilinear pattern whose matrix maps pixmap
 * pixels back to image pixels.
 */
#include "raster/canvas/draw_image.h"

#include "raster/canvas/device_path.h"
#include "raster/canvas/path.h"

namespace qv {

void draw_image(Canvas& canvas, std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                const Transform& t) {
    // Larger images exceed the rasteriser's surface limit, and a transform that cannot be inverted
    // leaves no way to sample.
    if (width == 0 || height == 0 || width > 32767 || height > 32767 || !t.is_invertible()) return;
    // The image's outline in pixmap pixels, cut like any other path before the rasteriser
    // sees it.
    PathBuilder b;
    b.move_to(0, 0);
    b.line_to(width, 0);
    b.line_to(width, height);
    b.line_to(0, height);
    b.close();
    auto outline = std::move(b).finish();
    if (!outline) return;
    auto device = transformed(*outline, t);
    if (!device) return;
    // The rasteriser's matrix order is xx, yx, xy, yy, x0, y0. Inverted, it maps the context's
    // identity space back to image pixels, as a pattern matrix must.
    cairo_matrix_t to_image{t.sx, t.ky, t.kx, t.sy, t.tx, t.ty};
    if (cairo_matrix_invert(&to_image) != CAIRO_STATUS_SUCCESS) return;
    // Bilinear sampling spreads the image's edge by up to a pixel.
    canvas.note_ink(grow_box(device->bounds(), 1));
    if (canvas.paint_record) {
        // Kind 'I' clears record_shiftable when a record origin is set.
        note_paint_header(canvas, 'I', DrawColor{}, t);
        canvas.note_paint_value(width);
        canvas.note_paint_value(height);
        // Each row is written at width × 4 bytes, so padding past a row's pixels never enters the
        // record.
        for (std::uint32_t y = 0; y < height; ++y)
            canvas.note_paint(pixels + std::size_t{y} * stride, std::size_t{width} * 4);
    }
    // Ink and record are written even when there is no context, as under measure_only.
    cairo_t* cr = canvas.cairo();
    if (!cr) return;

    cairo_surface_t* image = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                                 static_cast<int>(height), static_cast<int>(stride));
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_matrix(pattern, &to_image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    // Samples past the image's edge repeat its edge pixels, so bilinear filtering at the border
    // blends no outside colour in.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // The cut box is the pixmap grown by 4 pixels on every side.
    emit_fill_path(cr, *device, {-4.0, -4.0, double(canvas.pixmap.width) + 4.0, double(canvas.pixmap.height) + 4.0});
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);  // release the pattern before the pixels go away
    cairo_pattern_destroy(pattern);
    // The surface wraps the caller's pixels, so it is finished before the caller can free them.
    cairo_surface_finish(image);
    cairo_surface_destroy(image);
}

}  // namespace qv
