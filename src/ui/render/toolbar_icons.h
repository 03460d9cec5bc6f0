#pragma once

#include <span>

#include "core/document/scene_object.h"
#include "core/geometry/point.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/draw_color.h"
#include "ui/toolbar/action.h"

namespace qv {

// Where an icon is drawn: its 20-unit grid starts at the origin and one grid unit is `u`
// pixels.
struct IconContext {
    Canvas& canvas;
    Point origin;
    double u = 1.0;
    DrawColor color;
};

// Strokes the grid points as a polyline (2 to 6 points) in the icon colour, 1.6 units wide
// with round caps and joins.
void stroke_icon_polyline(const IconContext& icon, std::span<const Point> points, bool closed);
// Fills the closed grid polygon (3 to 7 points).
void fill_icon_polygon(const IconContext& icon, std::span<const Point> points, DrawColor color);

// What an icon shows besides its geometry.
struct IconColors {
    Rgb shown;  // the colour the toolbar shows
    Rgb box;    // box colour of the box- and text-colour buttons
    Rgb text;   // text colour of the text-colour button
    double background_luma = 32.0;
};

// The icon of a toolbar action; swatches are drawn by the toolbar itself, and actions
// without an icon draw nothing.
void draw_action_icon(const IconContext& icon, const Action& action, const IconColors& colors);
// The custom colour swatch's six-colour ring around the grid's centre.
void draw_custom_ring(const IconContext& icon);

}  // namespace qv
