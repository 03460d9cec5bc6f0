#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/geometry/box.h"
#include "core/geometry/point.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/draw_color.h"
#include "raster/canvas/path.h"

namespace qv {

enum class LineCap : unsigned char { Butt, Round, Square };
enum class LineJoin : unsigned char { Miter, MiterClip, Round, Bevel };

// How a stroke is drawn; widths are in drawing units before the canvas transform.
struct StrokeStyle {
    float width = 1;
    float miter_limit = 4;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
};

// A turn of the drawing about a centre, in radians, clockwise on the screen.
struct Rotation {
    double cx = 0, cy = 0, angle = 0;
};

// The primitives draw anti-aliased, non-zero winding, source-over, under canvas.transform.
// None fails: a shape that cannot be drawn (a non-finite number, an inverted rectangle, a
// negative radius or width, a missing path, a transform that cannot be inverted) draws
// nothing, and the canvas stays usable for what follows.
void fill_rect(PixelCanvas& canvas, const Box& rect, DrawColor color);
// Fills under canvas.transform · `transform`.
void fill_path(PixelCanvas& canvas, std::optional<Path> path, DrawColor color, const Transform& transform);
// Fills the path except inside the holes (polygons under canvas.transform), with
// anti-aliased edges on both sides. `every_hole` cuts each hole out even where it lies
// wholly away from the path: the plain form, which the tests hold the other to.
void fill_path_except(PixelCanvas& canvas, std::optional<Path> path, std::span<const std::vector<Point>> holes,
                      DrawColor color, bool every_hole = false);
void stroke_path(PixelCanvas& canvas, std::optional<Path> path, DrawColor color, const StrokeStyle& style);
void stroke_rect(PixelCanvas& canvas, const Box& rect, DrawColor color, double width);
void fill_ellipse(PixelCanvas& canvas, DrawColor color, double cx, double cy, double rx, double ry);
void stroke_ellipse(PixelCanvas& canvas, DrawColor color, double cx, double cy, double rx, double ry, double width);
void fill_rounded_rect(PixelCanvas& canvas, const Box& rect, DrawColor color, double radius);
void stroke_line(PixelCanvas& canvas, DrawColor color, double x0, double y0, double x1, double y1, double width);

// Sets canvas.transform to the base transform, turned about the centre when a rotation is
// given.
void set_rotation(PixelCanvas& canvas, std::optional<Rotation> rotation);

// The closed path of the ellipse inscribed in the box, as four quarter arcs; nothing for a
// box that cannot be drawn.
std::optional<Path> ellipse_path(double cx, double cy, double rx, double ry);

}  // namespace qv
