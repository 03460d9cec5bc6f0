/*
 * Renders the finished picture of a capture cut to a selection, as the header describes, after
 * checking the input. The capture is blurred where scene objects ask for it and converted to an
 * RGBA pixmap. The pixmap is then covered by each background fill, with shape outlines cut out as
 * holes, and by the scene objects. Only then is it cropped, row by row, into a new opaque BGRA
 * image. The crop edges are computed before any conversion, so an empty region fails without
 * touching pixels.
 */
#include "raster/export/render_selection.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/blur/apply_blur_regions.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/path.h"
#include "raster/canvas/pixmap.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "text/current_language.h"
#include "text/messages.h"

namespace qv {

namespace {

constexpr std::string_view malformed_capture = "Invalid BGRA image dimensions or buffer length";

bool capture_well_formed(const BgraImage& capture) {
    std::uint64_t width = capture.width;
    std::uint64_t height = capture.height;
    if (width < 1 || width > BgraImage::max_drawable_width) return false;
    if (height < 1 || height > BgraImage::max_drawable_height) return false;
    // The pixel count must also stay below 2^62, on top of each side's own limit.
    if (width * height >= (std::uint64_t{1} << 62)) return false;
    return capture.length_matches();
}

// A crop edge: whole pixels, NaN as 0, inside 0..limit.
std::uint32_t crop_edge(double value, std::uint32_t limit) {
    // Written as a negated comparison so that NaN, zero and negatives all give 0.
    if (!(value > 0.0)) return 0;
    if (value >= limit) return limit;
    // Truncates; callers pass floored or ceiled values, so no fraction is lost.
    return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<BgraImage> render_selection_bgra(TextEngine& engine, const BgraImage& capture,
                                        const std::optional<Box>& selection, std::span<const SceneObject> objects,
                                        std::span<const FillEntry> background) {
    if (!selection) return fail(Error::visible(format_message(current_language(), MessageId::ErrorNoRegion)));
    if (!capture_well_formed(capture)) return fail(std::string(malformed_capture));

    Result<std::optional<BgraImage>> blurred = apply_blur_regions(capture, objects);
    if (!blurred) return std::unexpected(blurred.error());
    // An empty optional means no blur region applied, and the capture itself is used.
    const BgraImage& image = *blurred ? **blurred : capture;

    // Left and top round down, right and bottom round up: a selection from 10.4 to 20.2 becomes
    // columns 10 up to 21, eleven pixels wide.
    std::uint32_t left = crop_edge(std::floor(selection->x0), image.width);
    std::uint32_t top = crop_edge(std::floor(selection->y0), image.height);
    std::uint32_t right = crop_edge(std::ceil(selection->x1), image.width);
    std::uint32_t bottom = crop_edge(std::ceil(selection->y1), image.height);
    // Also catches a selection lying wholly outside the image, where both edges clamp to the same
    // limit.
    if (right <= left || bottom <= top) return fail("Empty capture region");

    try {
        Result<Pixmap> pixmap = capture_to_rgba(image);
        if (!pixmap) return std::unexpected(pixmap.error());
        // After this, `image` may refer to freed pixels, so nothing below reads it.
        blurred->reset();  // the pixmap holds the pixels now

        {
            // The canvas lives only in this block, so it is gone before the pixmap's pixels are
            // copied.
            Canvas canvas(engine, *pixmap);
            double width = pixmap->width;
            double height = pixmap->height;
            for (const FillEntry& entry : background) {
                // Shape outlines gathered for this entry become holes; with none, the whole pixmap
                // is filled.
                std::vector<Polyline> holes = collect_shape_outlines(entry, objects, 0);
                DrawColor color{1.0f, entry.color.r, entry.color.g, entry.color.b};
                if (holes.empty()) {
                    fill_rect(canvas, Box{0, 0, width, height}, color);
                } else {
                    const Point corners[] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
                    fill_path_except(canvas, polyline_path(std::span<const Point>(corners), true), holes, color);
                }
            }
            draw_scene_object(canvas, objects, false, 0);
        }

        Result<BgraImage> cropped = new_filled_image(right - left, bottom - top, 0xFF000000);
        if (!cropped) return cropped;
        std::size_t row_bytes = std::size_t{right - left} * 4;
        for (std::uint32_t y = top; y < bottom; ++y) {
            const std::uint8_t* source =
                pixmap->pixels.data() + std::size_t{y} * pixmap->stride() + std::size_t{left} * 4;
            std::uint8_t* target = cropped->pixels.data() + std::size_t{y - top} * row_bytes;
            std::memcpy(target, source, row_bytes);
            // The pixmap is opaque already; the alpha byte is set anyway so that the image
            // never carries anything else.
            for (std::size_t x = 3; x < row_bytes; x += 4) target[x] = 0xFF;
        }
        return cropped;
    } catch (const std::bad_alloc&) {
        // An allocation failure in conversion, drawing or cropping becomes an out-of-memory system
        // error.
        return fail(Error::system(ENOMEM, "rendering the selection"));
    }
}

}  // namespace qv
