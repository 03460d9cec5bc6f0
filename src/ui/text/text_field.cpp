/*
 * Holds the editing model shared by the text box and the dimension fields. Every change goes
 * through replace_selection, which filters and length-limits the input and pushes a snapshot that
 * undo_text_field can restore. Offsets are UTF-8 byte positions: character boundaries come from
 * decoding, and word boundaries from ICU's Unicode properties. The line helpers map a caret onto
 * laid-out visual lines.
 */
#include "ui/text/text_field.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/text/utf8.h"

namespace qv {

namespace {

// Invalid UTF-8 becomes U+FFFD, and line feeds stay only in multi-line fields. C0 and C1 control
// characters are dropped, so a tab or carriage return never reaches the text.
std::string filter_input(std::string_view text, bool single_line) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8(text, i);
        i += c.length;
        if (c.invalid()) {
            append_utf8(out, 0xFFFD);
            continue;
        }
        if (c.code == '\n') {
            if (!single_line) out += '\n';
            continue;
        }
        if (c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F)) continue;
        append_utf8(out, c.code);
    }
    return out;
}

char32_t char_at(std::string_view text, std::size_t at) { return decode_utf8(text, at).code; }
char32_t char_before(std::string_view text, std::size_t at) {
    return decode_utf8(text, prev_char_boundary(text, at)).code;
}

void push_snapshot(TextField& field) {
    // At 100 snapshots the oldest is dropped before the new one goes in. Older ones are then
    // dropped until the kept bytes fit within 8 MiB, always leaving the newest.
    if (field.history.size() >= text_field_history_limit) {
        field.history_bytes -= field.history.front().text.size();
        field.history.erase(field.history.begin());
    }
    field.history.push_back({field.text, field.caret, field.anchor});
    field.history_bytes += field.text.size();
    while (field.history.size() > 1 && field.history_bytes > text_field_history_byte_limit) {
        field.history_bytes -= field.history.front().text.size();
        field.history.erase(field.history.begin());
    }
}

}  // namespace

std::pair<std::size_t, std::size_t> selection_range(const TextField& field) {
    return {std::min(field.caret, field.anchor), std::max(field.caret, field.anchor)};
}

std::string_view selected_text(const TextField& field) {
    auto [a, b] = selection_range(field);
    return std::string_view(field.text).substr(a, b - a);
}

std::string_view prefix_on_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void replace_selection(TextField& field, std::string_view text) {
    std::string filtered = filter_input(text, field.single_line);
    auto [a, b] = selection_range(field);
    // The room is max_bytes less what survives the replacement: with max_bytes 10, an 8-byte text
    // and 3 bytes selected, 5 bytes can go in.
    const std::size_t kept = field.text.size() - (b - a);
    const std::size_t room = field.max_bytes > kept ? field.max_bytes - kept : 0;
    if (filtered.size() > room) filtered.resize(prefix_on_boundary(filtered, room).size());
    // An empty insertion with no selection changes nothing and records no snapshot.
    if (filtered.empty() && a == b) return;
    push_snapshot(field);
    field.text.replace(a, b - a, filtered);
    field.caret = field.anchor = a + filtered.size();
}

void delete_at_caret(TextField& field, bool forward) {
    if (field.caret != field.anchor) {
        replace_selection(field, {});
        return;
    }
    // A single-character delete selects that character and replaces it with nothing, so it takes
    // the same snapshot path as any other edit.
    if (forward) {
        if (field.caret >= field.text.size()) return;
        field.anchor = next_char_boundary(field.text, field.caret);
    } else {
        if (field.caret == 0) return;
        field.anchor = prev_char_boundary(field.text, field.caret);
    }
    replace_selection(field, {});
}

bool undo_text_field(TextField& field) {
    if (field.history.empty()) return false;
    TextSnapshot& last = field.history.back();
    field.history_bytes -= last.text.size();
    field.text = std::move(last.text);
    field.caret = std::min(last.caret, field.text.size());
    field.anchor = std::min(last.anchor, field.text.size());
    field.history.pop_back();
    return true;
}

void drop_text_edit(std::vector<TextSnapshot>& history) {
    history.clear();
    history.shrink_to_fit();
}

std::size_t prev_char_boundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    // A valid sequence ending at the offset starts with a lead byte that no earlier
    // character can contain; anything else is one invalid byte.
    for (std::size_t k = 4; k >= 2; --k) {
        if (offset < k) continue;
        if (decode_utf8(text, offset - k).length == k) return offset - k;
    }
    return offset - 1;
}

std::size_t next_char_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    return offset + decode_utf8(text, offset).length;
}

bool is_word_char(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::size_t prev_word_boundary(std::string_view text, std::size_t offset) {
    // Skips the separators first, then the word: from the end of "ab cd " it stops at 3, the start
    // of "cd".
    std::size_t i = std::min(offset, text.size());
    while (i > 0 && !is_word_char(char_before(text, i))) i = prev_char_boundary(text, i);
    while (i > 0 && is_word_char(char_before(text, i))) i = prev_char_boundary(text, i);
    return i;
}

std::size_t next_word_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return offset;
    // Skips the rest of the word, then the separators, stopping at the next word's start: from 0
    // in "ab cd" it stops at 3.
    std::size_t i = offset;
    while (i < text.size() && is_word_char(char_at(text, i))) i = next_char_boundary(text, i);
    while (i < text.size() && !is_word_char(char_at(text, i))) i = next_char_boundary(text, i);
    return i;
}

std::size_t caret_line(const std::vector<VisualLine>& lines, std::size_t caret) {
    std::size_t index = 0;
    // Scans every line, so the last line starting at or before the caret wins; an empty list gives
    // 0.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].start <= caret) index = i;
    return index;
}

VisualLine visual_line_text(std::string_view text, const std::vector<VisualLine>& lines, std::size_t index) {
    VisualLine line = lines.at(index);
    // Only a soft break trims: when the next line begins exactly at this line's end, no line feed
    // lies between them.
    if (index + 1 < lines.size() && lines[index + 1].start == line.end) {
        while (line.end > line.start && text[line.end - 1] == ' ') --line.end;
    }
    return line;
}

}  // namespace qv
