#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/point.h"

namespace qv {

// The field's text, caret and anchor just before one change.
struct TextSnapshot {
    std::string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
};

// A visual line of a laid-out text: byte offsets [start, end).
struct VisualLine {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const VisualLine&, const VisualLine&) = default;
};

inline constexpr std::size_t text_field_history_limit = 100;
// Snapshots of a text box may each hold up to a mebibyte: the history is also bounded by
// the bytes it keeps, so a hundred large pastes do not pin a hundred mebibytes.
inline constexpr std::size_t text_field_history_byte_limit = 8u << 20;
inline constexpr std::size_t dimension_field_max_bytes = 256;

// An editable text: the open text box on the canvas or one of the two dimension fields.
// Offsets are bytes of `text` and always lie on character boundaries.
struct TextField {
    std::optional<std::uint64_t> object_id;
    std::optional<LabelMode> label;  // absent: plain
    std::string text;
    std::vector<TextSnapshot> history;  // oldest first
    Point origin;
    double angle = 0.0;
    double min_height = 0.0;
    std::size_t caret = 0;
    std::size_t anchor = 0;
    std::optional<Rgb> ink;
    float size = 24.0f;
    bool single_line = false;
    bool selecting = false;
    Rgb color;
    // The longest text the field takes; insertions are cut at a character boundary to fit.
    std::size_t max_bytes = text_max_bytes;
    std::size_t history_bytes = 0;  // bytes of the snapshots' texts
};

std::pair<std::size_t, std::size_t> selection_range(const TextField& field);
std::string_view selected_text(const TextField& field);

// Replaces the selection with `text` after dropping control characters (line feeds stay
// unless the field is single line) and replacing invalid UTF-8 with U+FFFD. Only the
// prefix that keeps the field within `max_bytes` is inserted.
void replace_selection(TextField& field, std::string_view text);
// The clipboard reader's callback for pasting into the open text box.
inline void insert_into_text_field(TextField& field, std::string_view text) { replace_selection(field, text); }
// Delete (forward) or Backspace.
void delete_at_caret(TextField& field, bool forward);
// Ctrl+Z inside the field: restores the newest snapshot; false when there is none.
bool undo_text_field(TextField& field);
// Releases the snapshots.
void drop_text_edit(std::vector<TextSnapshot>& history);

std::size_t prev_char_boundary(std::string_view text, std::size_t offset);
std::size_t next_char_boundary(std::string_view text, std::size_t offset);
// Words are runs of Unicode Alphabetic or Numeric characters; everything else separates.
bool is_word_char(char32_t c);
std::size_t prev_word_boundary(std::string_view text, std::size_t offset);
std::size_t next_word_boundary(std::string_view text, std::size_t offset);

// The line's range as shown: at a soft break (the next line starts where this one ends)
// the spaces at its end are left out.
VisualLine visual_line_text(std::string_view text, const std::vector<VisualLine>& lines, std::size_t index);

// The last visual line whose start is at most the caret.
std::size_t caret_line(const std::vector<VisualLine>& lines, std::size_t caret);

// The longest prefix of `text` (valid UTF-8) no longer than `limit` bytes that ends on a
// character boundary.
std::string_view prefix_on_boundary(std::string_view text, std::size_t limit);

}  // namespace qv
