#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "core/geometry/box.h"
#include "core/geometry/pixel_rect.h"
#include "core/hash/sip_hasher13.h"
#include "raster/canvas/draw_color.h"
#include "raster/canvas/pixmap.h"
#include "raster/canvas/transform.h"

namespace qv {

struct TextEngine;
struct CoverageMask;

// What the shape primitives draw into for one pass: the pixmap and the current transform.
// Built by the caller for the pass; the pixmap must not be resized while the canvas exists.
// It reaches no text engine, so canvases of this kind may draw on several threads at once.
class PixelCanvas {
public:
    // Fills with holes build their mask in `scratch`.
    PixelCanvas(Pixmap& pixmap, CoverageMask& scratch, Transform transform = {}, Transform base_transform = {});
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;
    ~PixelCanvas();

    Pixmap& pixmap;
    Transform transform;       // every point of every primitive goes through it
    Transform base_transform;  // what set_rotation starts from

    // When set, every drawing call adds the pixmap pixels it may change (a superset, cut to
    // the pixmap), so a caller learns where a drawing lands without comparing pixels.
    std::vector<PixelRect>* ink = nullptr;
    // Drawing calls only add their ink and change no pixel: where a drawing would land,
    // found at the cost of its geometry alone.
    bool measure_only = false;

    // When set, every drawing call that paints writes everything its pixels are made of
    // (geometry, colour, text, image bytes), in order: two passes that write the same bytes
    // paint the same pixels over the same pixmap.
    SipHasher13* paint_record = nullptr;
    void note_paint(const void* bytes, std::size_t size) {
        if (paint_record) paint_record->write(static_cast<const unsigned char*>(bytes), size);
    }
    template <typename T>
    void note_paint_value(const T& value) {
        note_paint(&value, sizeof value);
    }

    // When set, fills and strokes write their points less this whole-pixel origin, so the
    // same drawing shifted by whole pixels writes the same record. A drawing that cannot be
    // written so (a point left of or above the origin, a transform, text, an image) clears
    // `record_shiftable`.
    struct RecordOrigin {
        std::int32_t x = 0, y = 0;
    };
    std::optional<RecordOrigin> record_origin;
    bool record_shiftable = true;

    // When set, fills with holes build their mask here, over just the pixels they may
    // change, instead of in the whole-pixmap mask: canvases drawing at the same time each
    // need their own.
    CoverageMask* mask_scratch = nullptr;
    // The mask a fill with holes uses when `mask_scratch` is not set.
    std::optional<CoverageMask>& whole_mask() { return *whole_mask_; }

    // Pixels outside it are left as they are (pixmap pixels; none: the whole pixmap). Every
    // pixel inside gets what it would get without it, so a frame can be redrawn in parts.
    void set_clip(std::optional<PixelRect> clip);
    const std::optional<PixelRect>& clip() const { return clip_; }

    // Restricts the canvas to rows [first, first + count) of the pixmap, within any clip:
    // nothing outside them is read or written, so canvases over disjoint bands of one
    // pixmap may draw at the same time. Each pixel of the band gets what a canvas over the
    // whole pixmap gives it: the rasteriser works on the same coordinates, and cutting a
    // shape at whole rows leaves the coverage of the rows kept as it was.
    void set_rows(std::uint32_t first, std::uint32_t count);
    // The pixels the canvas may write: the clip within the band (none: the whole pixmap).
    std::optional<PixelRect> writable() const;

    // Adds the pixels a drawing may touch within `device` (pixmap coordinates) to `ink`;
    // a box that is not finite counts as the whole pixmap.
    void note_ink(const Box& device);

    // The rasteriser's context over the pixmap with an identity matrix, or null when the
    // pixmap cannot be drawn into (no pixels, or too large for the rasteriser).
    cairo_t* cairo();
    // Call around writing the pixmap's bytes directly, so the rasteriser sees the change.
    void begin_direct_access();
    void end_direct_access();

protected:
    PixelCanvas(Pixmap& pixmap, std::optional<CoverageMask>& whole_mask, Transform transform, Transform base_transform);

private:
    std::optional<CoverageMask>* whole_mask_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    const std::uint8_t* bound_to_ = nullptr;
    std::optional<PixelRect> clip_;
    std::optional<PixelRect> rows_;
    void apply_clip();
    void release();
};

// A pixel canvas that also draws text: the text engine (fonts and caches) is shared, so
// only one thread draws with it at a time. Fills with holes use the engine's whole-pixmap
// mask unless given a scratch mask.
class Canvas : public PixelCanvas {
public:
    Canvas(TextEngine& engine, Pixmap& pixmap, Transform transform = {}, Transform base_transform = {});

    TextEngine& engine;
};

// Starts one drawing call's record: its kind, colour and transform.
inline void note_paint_header(PixelCanvas& canvas, char kind, DrawColor color, const Transform& transform) {
    if (!canvas.paint_record) return;
    if (canvas.record_origin && ((kind != 'F' && kind != 'S') || !(transform == Transform::identity())))
        canvas.record_shiftable = false;
    canvas.note_paint_value(kind);
    canvas.note_paint_value(color.opacity);
    const std::uint8_t rgb[3] = {color.r, color.g, color.b};
    canvas.note_paint(rgb, 3);
    const float m[6] = {transform.sx, transform.kx, transform.ky, transform.sy, transform.tx, transform.ty};
    canvas.note_paint(m, sizeof m);
}

}  // namespace qv
