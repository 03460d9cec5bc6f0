#pragma once

#include "core/geometry/box.h"
#include "core/geometry/point.h"

namespace qv {

// A tooltip of size w × h 20 × `scale` right of and below the anchor, on each axis on the
// other side when it would not fit, kept 4 × `scale` inside the bounds.
Box place_tooltip(const Box& bounds, Point anchor, double w, double h, double scale);

// A popup 6 × `scale` below the anchor rectangle (above when it does not fit), its left edge
// at the anchor's centre, narrowed to the bounds and kept 4 × `scale` inside them.
Box place_popup_below(const Box& anchor, const Box& bounds, double w, double h, double scale);

}  // namespace qv
