/*
 * Edits a region's width and height as two single-line text fields. Opening them fills each field
 * with the region's current size, fully selected, and lays them out beside the region. Typing,
 * pasting and Tab change the fields, and each change re-runs the horizontal scroll so the caret
 * stays in view. Enter evaluates both texts and resizes the region from its fixed top-left corner.
 * The fields keep the interface scale they were opened with, so their text size stays fixed while
 * they are open.
 */
#include "ui/dimension/dimension_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/editor/editor_state.h"
#include "core/text/numbers.h"
#include "ui/dimension/size_expression.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"
#include "ui/text/text_box.h"

namespace qv {

namespace {

inline constexpr Rgb field_color{0xF0, 0xF0, 0xF0};

// An empty text is not measured and has no width.
double text_width(TextEngine& engine, std::string_view text, double size) {
    if (text.empty()) return 0.0;
    return measure_text(engine, text, TextStyle::Interface, size).first;
}

// A length as a whole number: halves go to the even neighbour, and a value that is not a
// finite number in range is clamped first.
std::string whole_number_text(double value) {
    double v = std::nearbyint(value);
    // The negated test also catches NaN, which compares false with everything and so becomes 0.
    if (!(v >= 0)) v = 0;
    v = std::min(v, 4294967295.0);
    std::string out;
    append_u64(out, static_cast<std::uint64_t>(v));
    return out;
}

TextField new_field(std::string text, double s) {
    TextField f;
    f.text = std::move(text);
    // Caret at the end and anchor at 0 select the whole text, so the first keystroke replaces it.
    f.caret = f.text.size();
    f.anchor = 0;
    f.size = static_cast<float>(14.0 * s);
    f.single_line = true;
    f.color = field_color;
    f.max_bytes = dimension_field_max_bytes;
    return f;
}

void open_dimension_fields(EditorUiState& app, TextEngine& engine) {
    // Dereferences the region, so callers must have checked that one exists; a region from x 10 to
    // 310 gives the text "300".
    const Box& r = *app.region;
    const double s = app_ui_scale(app);
    DimensionFields fields;
    fields.fields[0].field = new_field(whole_number_text(r.x1 - r.x0), s);
    fields.fields[1].field = new_field(whole_number_text(r.y1 - r.y0), s);
    fields.scale = s;
    // Replaces any fields already open, dropping their edits and any recorded error.
    app.dimension_fields = std::move(fields);
    layout_dimension_fields(app, engine);
}

}  // namespace

void close_text_editor(EditorUiState& app, TextEngine& engine) {
    commit_open_text(app, engine);
    cancel_gesture(app.state);
    if (app.region)
        open_dimension_fields(app, engine);
    else
        app.dimension_fields.reset();
}

void layout_dimension_fields(EditorUiState& app, TextEngine& engine) {
    const double s = app_ui_scale(app);
    if (app.dimension_fields) {
        auto& f = app.dimension_fields->fields;
        // The widths are stored before the controls are laid out, since they size those controls;
        // text uses 14 × scale for fields and 13 × scale for the label.
        app.controls_measure.kind = ControlsMeasure::Kind::Fields;
        app.controls_measure.field_widths[0] = text_width(engine, f[0].field.text, 14 * s);
        app.controls_measure.field_widths[1] = text_width(engine, f[1].field.text, 14 * s);
    } else if (app.region) {
        app.controls_measure.kind = ControlsMeasure::Kind::Label;
        app.controls_measure.label_width = text_width(engine, size_label_text(*app.region), 13 * s);
    }
    if (!app.dimension_fields) return;
    const SelectionControls controls = layout_selection_controls(app);
    // When the controls chose another layout, the field rectangles and scroll are left as they
    // were.
    if (controls.variant != SelectionControls::Variant::DimensionFields) return;
    DimensionFields& fields = *app.dimension_fields;
    fields.box = controls.box;
    fields.fields[0].rect = controls.width_field;
    fields.fields[1].rect = controls.height_field;
    for (std::size_t i = 0; i < 2; ++i) {
        // Only the vertical origin is set here; the horizontal one comes from the scroll below.
        fields.fields[i].field.origin.y = fields.fields[i].rect.y0;
        scroll_dimension_field(fields, i, engine, dimension_text_size(fields));
    }
}

void scroll_dimension_field(DimensionFields& fields, std::size_t index, TextEngine& engine, double size) {
    DimensionField& d = fields.fields.at(index);
    const std::string_view text = d.field.text;
    const std::size_t caret = std::min(d.field.caret, text.size());
    // The usable width leaves 3 × scale pixels of margin, e.g. a 60-pixel field at scale 1 shows
    // 57 pixels of text.
    const double v = (d.rect.x1 - d.rect.x0) - 3 * fields.scale;

    // Starts from the last scroll, but never past the caret, and steps back off UTF-8 continuation
    // bytes (top bits 10) onto the start of a character.
    std::size_t start = std::min(caret, d.scroll_start);
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (text_width(engine, text, size) <= v) start = 0;
    // Drops characters from the left until the text from the start up to the caret fits, which
    // keeps the caret at or before the right edge.
    while (start < caret && text_width(engine, text.substr(start, caret - start), size) > v)
        start = next_char_boundary(text, start);
    // Then pulls hidden characters back in while the rest of the text still fits, so deleting text
    // does not leave empty space on the right.
    while (start > 0) {
        const std::size_t before = prev_char_boundary(text, start);
        if (!(text_width(engine, text.substr(before), size) <= v)) break;
        start = before;
    }
    d.scroll_start = start;
    // Shifts the text left by the width of the hidden prefix so the first shown byte lands on the
    // field's left edge.
    d.field.origin.x = d.rect.x0 - text_width(engine, text.substr(0, start), size);
}

void scroll_dimension_field_after_edit(DimensionFields& fields, std::size_t index, TextEngine& engine, double size) {
    scroll_dimension_field(fields, index, engine, size);
}

void insert_into_dimension_field(DimensionFields& fields, std::string_view text, TextEngine& engine) {
    // An out-of-range active index falls back to the height field.
    const std::size_t i = std::min<std::size_t>(fields.active, 1);
    replace_selection(fields.fields[i].field, text);
    scroll_dimension_field_after_edit(fields, i, engine, dimension_text_size(fields));
}

void switch_dimension_field(DimensionFields& fields, TextEngine& engine) {
    // Any value other than 0 switches to the width field.
    fields.active = fields.active == 0 ? 1 : 0;
    TextField& f = fields.fields[fields.active].field;
    f.anchor = 0;
    f.caret = f.text.size();
    scroll_dimension_field(fields, fields.active, engine, dimension_text_size(fields));
}

bool apply_dimension_fields(DimensionFields& fields, EditorUiState& app) {
    if (!app.region) return false;
    auto fail = [&](MessageId id) {
        fields.error = id;
        return false;
    };
    // Width is evaluated first, so when both texts are bad only the width's error is recorded.
    const auto width = evaluate_dimension(fields.fields[0].field.text);
    if (!width) return fail(width.error());
    const auto height = evaluate_dimension(fields.fields[1].field.text);
    if (!height) return fail(height.error());
    const double x0 = app.region->x0, y0 = app.region->y0;
    const double w = *width, h = *height;
    // Only the new bottom-right corner is checked against the window; e.g. a region at x 1800
    // given width 200 in a 1920-wide window reaches 2000 and is refused.
    if (!std::isfinite(x0) || !std::isfinite(y0) || x0 < 0 || y0 < 0 || y0 + h > app.window_height ||
        x0 + w > app.window_width)
        return fail(MessageId::CropOutside);
    // On failure the region is left unchanged and the error stays recorded until a later success
    // clears it.
    app.region = Box{x0, y0, x0 + w, y0 + h};
    fields.error.reset();
    return true;
}

}  // namespace qv
