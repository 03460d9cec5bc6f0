#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/document/scene_object.h"
#include "core/document/scene_objects.h"
#include "core/paths/object_outline.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/draw_color.h"
#include "raster/canvas/path.h"

namespace qv {

// Paints `objects` in list order onto the canvas: fills before outlines, heads filled,
// highlighter strokes as one even tint, texts and text boxes turned about their box.
// With `skip`, the object whose id is `skip_id` is left out (the text the editor is
// editing draws itself). Blur regions draw nothing here; their pixels are blurred first.
void draw_scene_object(Canvas& canvas, std::span<const SceneObject> objects, bool skip = false,
                       std::uint64_t skip_id = 0);

// Paints the one object at `index` of `objects` as the list paint would (its fill holes and
// attached ends come from the rest of the list).
void draw_scene_object_at(Canvas& canvas, SceneObjects objects, std::size_t index);

// Whether painting the object takes the text engine: texts and text boxes do.
bool draws_text(const SceneObject& object);

// Whether painting the object on a canvas cut to some rows (`set_rows`) may give those rows
// other pixels than painting it whole: a turned text does, its glyphs being images
// resampled to the turn, and where each sample falls depends on the extent of the area
// drawn. Every other object gives the rows kept what it gives them whole.
bool changes_when_cut_at_rows(const SceneObject& object);

// The same for an object that draws no text; a text draws nothing here.
void draw_shape_at(PixelCanvas& canvas, SceneObjects objects, std::size_t index);

// A pen or highlighter stroke mapped to the pixels of a pixmap of `width` × `height` under
// a transform, made once to be painted into any number of canvases over that pixmap (bands
// of rows painted on several threads at once). Its runs are cut into pieces of a few
// segments whose rows are known, so a band hands the rasteriser only the pieces near it.
struct DeviceStroke {
    static constexpr std::size_t piece_segments = 64;
    struct Piece {
        float top = 0, bottom = 0;
    };
    struct Run {
        Path path;  // device pixels
        double width = 0;
        double reach = 0;  // how far the stroke reaches beyond its line, in device pixels
        // A plain line well inside the rasteriser's range goes to it piece by piece; any
        // other run whole.
        bool in_pieces = false;
        std::vector<Piece> pieces;
    };
    std::vector<Run> runs;
    Box group;  // whole pixels of the pixmap that hold all of it
    DrawColor color;
    Transform transform;
    double stretch = 1;
};

// Nothing when `object` is no stroke or draws nothing on such a pixmap.
std::optional<DeviceStroke> prepare_stroke(const SceneObject& object, const Transform& m, std::uint32_t width,
                                           std::uint32_t height);
// Paints the stroke as drawing the object itself would.
void paint_stroke(PixelCanvas& canvas, const DeviceStroke& stroke);

// The outlines that cut holes into a fill entry's region: every polyline of the rectangles
// and ellipses from position `start` on whose ids the entry lists.
std::vector<Polyline> collect_shape_outlines(const FillEntry& entry, SceneObjects objects, std::size_t start);
inline std::vector<Polyline> gather_shape_outlines(const FillEntry& entry, SceneObjects objects, std::size_t start) {
    return collect_shape_outlines(entry, objects, start);
}

}  // namespace qv
