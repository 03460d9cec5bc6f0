#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/point.h"
#include "raster/text/text_engine.h"
#include "raster/text/text_style.h"
#include "ui/text/field_keys.h"
#include "ui/text/text_field.h"

namespace qv {

// Layout of an editable text. The open text box lays out in the Annotation style at its own
// size, the dimension fields in the Interface style at the size they pass; everything else
// is the same routine.

// max(1, the height of "X").
double field_line_height(TextEngine& engine, TextStyle style, double size);

// The visual lines: the text split at line feeds and, for a wrapped box, broken as the
// drawn text is, each piece keeping its trailing white space. Wrapping always measures in
// the Annotation style: only text boxes wrap.
std::vector<VisualLine> text_lines(TextEngine& engine, std::string_view text, const std::optional<LabelMode>& label,
                                   TextStyle style, double size);

// The content size of a text: the wrap width by the lines' height for a wrapped box, else the
// measured text; a box whose text is not blank is at least `size` wide and `min_height`
// high. The one rule for the renderer, the hit frame, the index mapping, storing and
// re-wrapping, so that they agree on every text.
std::pair<double, double> text_content_size(TextEngine& engine, std::string_view text,
                                            const std::optional<LabelMode>& label, TextStyle style, double size,
                                            double min_height);

// Left offset of a visual line: boxed lines are centred in the content width, plain text is
// left-aligned.
double line_centering_offset(TextEngine& engine, std::string_view text, const std::optional<LabelMode>& label,
                             const VisualLine& line, double content_width, TextStyle style, double size);

// The character boundary of the line's shown range whose prefix width is nearest `x`
// (measured from the line's start); the earlier boundary wins a tie.
std::size_t nearest_boundary(TextEngine& engine, std::string_view text, const VisualLine& shown, double x,
                             TextStyle style, double size);

struct TextIndexHit {
    std::size_t index = 0;
    bool inside = false;
};

// The character boundary nearest the point, which is turned back about the text's centre
// by the field's angle; `inside` says whether the point is within the box and its margin.
TextIndexHit text_index_at(TextEngine& engine, const TextField& field, TextStyle style, double size, Point p);

// The open text box (Annotation style, its own size).
std::vector<VisualLine> editor_text_lines(TextEngine& engine, const TextField& field);
std::pair<double, double> editor_text_size(TextEngine& engine, const TextField& field);
TextIndexHit editor_index_at(TextEngine& engine, const TextField& field, Point p);

// The dimension fields (Interface style, the size the caller passes).
std::vector<VisualLine> text_box_lines(TextEngine& engine, const TextField& field, double size);
std::size_t text_box_index_at(TextEngine& engine, const TextField& field, double size, Point p);

// The geometry the field keys move over, as the text is drawn: lines and widths in `style`
// at `size`, boxed lines centred. The engine must outlive it.
FieldGeometry measured_field_geometry(TextEngine& engine, const TextField& field, TextStyle style, double size);

}  // namespace qv
