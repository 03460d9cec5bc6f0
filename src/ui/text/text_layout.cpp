/*
 * Lays out a TextField's text for editing and hit testing. text_lines splits it into visual lines,
 * through the wrapper for Wrap boxes and at line feeds otherwise, and text_content_size turns
 * those lines into a box size. text_index_at unrotates a point into that box, picks the row and
 * then the nearest character boundary through nearest_boundary. The editor_ and text_box_ wrappers
 * fix the style to Annotation or Interface, and measured_field_geometry packs the same
 * measurements into callbacks for the vertical caret keys.
 */
#include "ui/text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "core/text/white_space.h"
#include "raster/text/shaped_line.h"
#include "raster/text/wrap_text.h"

namespace qv {

namespace {

bool is_boxed(const std::optional<LabelMode>& label) { return label.has_value(); }
bool is_wrapped(const std::optional<LabelMode>& label) { return label && label->kind == LabelKind::Wrap; }

// Empty text is 0 wide and is not shaped.
double width_of(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    if (text.empty()) return 0.0;
    return measure_text(engine, text, style, size).first;
}

}  // namespace

std::size_t nearest_boundary(TextEngine& engine, std::string_view text, const VisualLine& shown, double x,
                             TextStyle style, double size) {
    const std::string_view line = text.substr(shown.start, shown.end - shown.start);
    std::size_t best = shown.start;
    // The line start stands for x 0, so the first best distance is |x|; a later boundary replaces
    // it only when strictly nearer, so ties go to the leftmost.
    double best_distance = std::abs(x);
    auto consider = [&](std::size_t b) {
        const double distance = std::abs(width_of(engine, line.substr(0, b - shown.start), style, size) - x);
        if (distance < best_distance) {
            best_distance = distance;
            best = b;
        }
    };
    // Measuring every prefix of a long line costs time quadratic in its length. One shaping
    // of the whole line estimates every prefix within `margin` (kerning, joining forms and
    // ligatures move a cut prefix's end by well under 1.5 em), so only the boundaries whose
    // estimate could still be nearest are measured; the rest are strictly farther.
    constexpr std::size_t short_line = 64;
    // Lines of at most 64 bytes, and sizes whose magnitude is not below 1e6 (NaN included),
    // measure every prefix directly.
    if (line.size() <= short_line || !(std::abs(size) < 1e6)) {
        // b advances to the next boundary before it is considered, so the prefix ending at
        // shown.end is measured and shown.start is not measured again.
        for (std::size_t b = shown.start; b < shown.end;) consider(b = next_char_boundary(text, b));
        return best;
    }
    const std::vector<double> estimate = prefix_advances(*engine.font_system, line, style, static_cast<float>(size));
    const double margin = 1.5 * shaping_size(static_cast<float>(size)) + 0.5;
    double nearest_estimate = std::abs(x);
    for (std::size_t b = shown.start; b < shown.end;) {
        b = next_char_boundary(text, b);
        // First pass: the smallest estimated distance to x over all boundaries.
        nearest_estimate = std::fmin(nearest_estimate, std::abs(estimate[b - shown.start] - x));
    }
    for (std::size_t b = shown.start; b < shown.end;) {
        b = next_char_boundary(text, b);
        // Second pass: measures only boundaries within two margins of that smallest estimate. Each
        // estimate is off by at most one margin, so no skipped boundary can measure nearer.
        if (std::abs(estimate[b - shown.start] - x) <= nearest_estimate + 2 * margin) consider(b);
    }
    return best;
}

double field_line_height(TextEngine& engine, TextStyle style, double size) {
    // The height of "X", at least 1 and 1 for NaN, so the divisions by it stay finite.
    const double h = measure_text(engine, "X", style, size).second;
    return std::isnan(h) ? 1.0 : std::max(1.0, h);
}

std::vector<VisualLine> text_lines(TextEngine& engine, std::string_view text, const std::optional<LabelMode>& label,
                                   TextStyle /*style*/, double size) {
    std::vector<VisualLine> lines;
    if (is_wrapped(label)) {
        for (auto [a, b] : wrap_text_pieces(engine, text, size, label->wrap_width)) lines.push_back({a, b});
        return lines;
    }
    std::size_t start = 0;
    while (true) {
        // find gives npos when no line feed is left, and min turns that into the text's end. An
        // empty text yields one empty line, and a trailing line feed an empty last line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back({start, end});
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

std::pair<double, double> text_content_size(TextEngine& engine, std::string_view text,
                                            const std::optional<LabelMode>& label, TextStyle style, double size,
                                            double min_height) {
    double w = 0, h = 0;
    if (is_wrapped(label)) {
        // A wrapped box is the wrap width wide and its line count times the line height tall: 3
        // lines at height 30 give 90.
        w = label->wrap_width;
        h = static_cast<double>(text_lines(engine, text, label, style, size).size()) *
            field_line_height(engine, style, size);
    } else {
        std::tie(w, h) = measure_text(engine, text, style, size);
        // Plain text is its measured size, with no minimum.
        if (!is_boxed(label)) return {w, h};
    }
    if (trimmed_len(text) > 0) {
        // fmax keeps the other value when one is not a number.
        w = std::fmax(w, size);
        h = std::fmax(h, min_height);
    }
    return {w, h};
}

double line_centering_offset(TextEngine& engine, std::string_view text, const std::optional<LabelMode>& label,
                             const VisualLine& line, double content_width, TextStyle style, double size) {
    if (!is_boxed(label)) return 0.0;
    const double w =
        width_of(engine, trim_trailing_white_space(text.substr(line.start, line.end - line.start)), style, size);
    // Boxed lines are centred, without their trailing white space: a 60-wide line in a 100-wide
    // box starts 20 in, and a line wider than the box starts at 0.
    return std::max(0.0, (content_width - w) * 0.5);
}

TextIndexHit text_index_at(TextEngine& engine, const TextField& field, TextStyle style, double size, Point p) {
    const std::string_view text = field.text;
    const auto [w, h] = text_content_size(engine, text, field.label, style, size, field.min_height);
    const Point c{field.origin.x + w / 2, field.origin.y + h / 2};
    const Point d = p - c;
    // Rotates the point by the negative angle about the box centre, then makes it relative to the
    // origin, so x and y are in the unrotated box's frame.
    const double ca = std::cos(field.angle), sa = std::sin(field.angle);
    const double x = c.x + ca * d.x + sa * d.y - field.origin.x;
    const double y = c.y + ca * d.y - sa * d.x - field.origin.y;

    const std::vector<VisualLine> lines = text_lines(engine, text, field.label, style, size);
    const double lh = field_line_height(engine, style, size);
    const double row = std::floor(y / lh);
    std::size_t index = 0;
    if (row > 0)
        index = row >= static_cast<double>(lines.size() - 1) ? lines.size() - 1 : static_cast<std::size_t>(row);
    const VisualLine shown = visual_line_text(text, lines, index);
    // Shifted by the line's centring offset so that x is measured from the line's first character.
    const double xl = x - line_centering_offset(engine, text, field.label, lines[index], w, style, size);

    const std::size_t best = nearest_boundary(engine, text, shown, xl, style, size);

    // inside allows 4 units plus the box padding, and counts a box as at least one line high and
    // wide: at size 20 a box spans from -12 to the larger of its width and line height plus 12.
    const double px = is_boxed(field.label) ? 0.4 * size : 0.0;
    const double py = is_boxed(field.label) ? 0.25 * size : 0.0;
    const bool inside = -4 - px <= x && x <= std::max(w, lh) + 4 + px && -4 - py <= y && y <= std::max(h, lh) + 4 + py;
    return {best, inside};
}

std::vector<VisualLine> editor_text_lines(TextEngine& engine, const TextField& field) {
    return text_lines(engine, field.text, field.label, TextStyle::Annotation, field.size);
}

std::pair<double, double> editor_text_size(TextEngine& engine, const TextField& field) {
    return text_content_size(engine, field.text, field.label, TextStyle::Annotation, field.size, field.min_height);
}

TextIndexHit editor_index_at(TextEngine& engine, const TextField& field, Point p) {
    return text_index_at(engine, field, TextStyle::Annotation, field.size, p);
}

std::vector<VisualLine> text_box_lines(TextEngine& engine, const TextField& field, double size) {
    return text_lines(engine, field.text, field.label, TextStyle::Interface, size);
}

std::size_t text_box_index_at(TextEngine& engine, const TextField& field, double size, Point p) {
    return text_index_at(engine, field, TextStyle::Interface, size, p).index;
}

FieldGeometry measured_field_geometry(TextEngine& engine, const TextField& field, TextStyle style, double size) {
    FieldGeometry g;
    g.lines = text_lines(engine, field.text, field.label, style, size);
    const double content_width =
        text_content_size(engine, field.text, field.label, style, size, field.min_height).first;
    // The callbacks hold copies of the text, lines and measurements, so they outlive field; the
    // engine is held by reference and must outlive the geometry.
    const std::string text = field.text;
    auto offset_of_line = [&engine, text, label = field.label, lines = g.lines, content_width, style,
                           size](std::size_t line) {
        return line_centering_offset(engine, text, label, lines[line], content_width, style, size);
    };
    auto width = [&engine, style, size](std::string_view s) {
        return s.empty() ? 0.0 : measure_text(engine, s, style, size).first;
    };
    g.x_of = [text, lines = g.lines, offset_of_line, width](std::size_t line, std::size_t offset) {
        const VisualLine shown = visual_line_text(text, lines, line);
        // Offsets outside the shown range are clamped, so a caret in the trimmed spaces of a
        // soft-wrapped line reports the x of the line's shown end.
        const std::size_t end = std::clamp(offset, shown.start, shown.end);
        return offset_of_line(line) + width(std::string_view(text).substr(shown.start, end - shown.start));
    };
    g.offset_at = [&engine, text, lines = g.lines, offset_of_line, style, size](std::size_t line, double x) {
        const VisualLine shown = visual_line_text(text, lines, line);
        return nearest_boundary(engine, text, shown, x - offset_of_line(line), style, size);
    };
    return g;
}

}  // namespace qv
