#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/geometry/box.h"
#include "core/geometry/point.h"

namespace qv {

// A colour without alpha.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One filled region. Where it lies is decided by its owner (an object's `fill` list or the
// background list); `ids` are the rectangles and ellipses above the owner cut out as holes.
struct FillEntry {
    Rgb color;
    std::vector<std::uint64_t> ids;

    friend bool operator==(const FillEntry&, const FillEntry&) = default;
};

// Rectangles, ellipses and blur regions are each given by their box. Editing keeps
// x0 <= x1 and y0 <= y1; readers take the box as stored.
struct Rectangle : Box {
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// The ellipse inscribed in its box.
struct Ellipse : Box {
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
};

struct Blur : Box {
    friend bool operator==(const Blur&, const Blur&) = default;
};

// One end of a line or arrow fixed to another object. (u, v) is the direction of the attach
// point from the centre of the target's box, in the target's unrotated frame.
struct EndAttachment {
    std::uint64_t target = 0;
    double u = 0.0;
    double v = 0.0;
    friend bool operator==(const EndAttachment&, const EndAttachment&) = default;
};

// Offset of a bent line's middle from the midpoint of from-to, as fractions of that segment
// along it and across it; (0, 0) is straight.
struct Bend {
    double along = 0.0;
    double across = 0.0;
    friend bool operator==(const Bend&, const Bend&) = default;
};

// Straight lines, bent lines and elbow connectors, with or without a head at `to`.
struct Arrow {
    std::optional<EndAttachment> start;
    std::optional<EndAttachment> end;
    Point from;
    Point to;
    Bend bend;  // exactly (0, 0) when `elbow` is set
    bool head = false;
    bool elbow = false;
    friend bool operator==(const Arrow&, const Arrow&) = default;
};

// Pen and highlighter strokes. Point i is drawn `widths[i]` wide when that entry exists and
// the object's `width` wide otherwise.
struct Stroke {
    std::vector<Point> points;
    std::vector<double> widths;
    bool highlight = false;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

enum class LabelKind : std::uint8_t {
    Fit,   // the box fits the text
    Wrap,  // the text wraps to `wrap_width`, which is also the box's content width
};

struct LabelMode {
    LabelKind kind = LabelKind::Fit;
    double wrap_width = 0.0;  // read only for `Wrap`
    friend bool operator==(const LabelMode&, const LabelMode&) = default;
};

struct Extent {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

// A plain text (no label) or a text box (a label, the box filled with the object's colour).
struct Text {
    std::optional<LabelMode> label;
    std::string text;  // UTF-8, line feeds between lines
    Point at;          // top-left corner of the laid-out text
    double size = 20.0;
    Extent extent;           // laid-out size at `size`
    std::optional<Rgb> ink;  // text colour of a text box; absent: contrast_text_color(color)
    friend bool operator==(const Text&, const Text&) = default;
};

// The kinds in their stored order; the index of a variant is its place in that order.
using ObjectKind = std::variant<Rectangle, Ellipse, Arrow, Stroke, Text, Blur>;

// One annotation object.
struct SceneObject {
    std::uint64_t id = 0;
    ObjectKind kind;
    Rgb color;
    double width = 3.0;
    double rotation = 0.0;  // radians about the centre of the object's box, clockwise on screen
    std::vector<FillEntry> fill;
    friend bool operator==(const SceneObject&, const SceneObject&) = default;
};

inline constexpr std::size_t text_max_bytes = 1'048'576;
inline constexpr double text_min_size = 8.0;
inline constexpr double text_max_size = 300.0;

// The name a kind carries in the editable-image format: "rectangle", "ellipse", "arrow",
// "stroke", "text", "blur".
std::string_view object_kind_name(const ObjectKind& kind);

// The id a new object receives: last + 1, or nothing when `last` is already the largest
// value (ids are never reused, so they never wrap around either).
std::optional<std::uint64_t> next_object_id(std::uint64_t last);

// Deep copies. Value semantics already make every copy independent of its source; the names
// are those the rest of the program calls.
std::vector<SceneObject> clone_objects(const std::vector<SceneObject>& objects);
SceneObject duplicate_object(const SceneObject& object);
std::vector<FillEntry> clone_fills(const std::vector<FillEntry>& fills);

// Field-by-field equality as the undo history needs it: numbers compare numerically, so
// 0.0 equals -0.0 and an object holding a NaN equals nothing, not even its own copy.
bool objects_equal(const SceneObject& a, const SceneObject& b);
bool fills_equal(const std::vector<FillEntry>& a, const std::vector<FillEntry>& b);

// Black or white, whichever contrasts more with a background of `color` (ties go to white).
Rgb contrast_text_color(Rgb color);

// Byte length of `text` without the Unicode White_Space characters at both ends; 0 = blank.
std::size_t trimmed_len(std::string_view text);

}  // namespace qv
