// Random key sequences and insertions on a text field: the caret and anchor stay on
// character boundaries inside the text, the text stays valid UTF-8 without control
// characters (line feeds only where the field takes them) and within its length limit, and
// the history stays within its bounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/utf8.h"
#include "ui/text/field_keys.h"
#include "ui/text/text_field.h"

namespace {

using namespace qv;

// Lines split at line feeds, one unit of width per byte: enough to drive every key.
FieldGeometry plain_geometry(const TextField& field) {
    FieldGeometry g;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(field.text.find('\n', start), field.text.size());
        g.lines.push_back({start, end});
        if (end == field.text.size()) break;
        start = end + 1;
    }
    const std::string text = field.text;
    const auto lines = g.lines;
    g.x_of = [lines](std::size_t line, std::size_t offset) {
        return double(std::clamp(offset, lines[line].start, lines[line].end) - lines[line].start);
    };
    g.offset_at = [text, lines](std::size_t line, double x) {
        const VisualLine shown = visual_line_text(text, lines, line);
        std::size_t best = shown.start;
        for (std::size_t b = shown.start; b < shown.end;) {
            b = next_char_boundary(text, b);
            if (std::abs(double(b - shown.start) - x) < std::abs(double(best - shown.start) - x)) best = b;
        }
        return best;
    };
    return g;
}

bool on_boundary(std::string_view text, std::size_t offset) {
    if (offset > text.size()) return false;
    std::size_t at = 0;
    while (at < offset) at = next_char_boundary(text, at);
    return at == offset;
}

void check(const TextField& f) {
    if (!on_boundary(f.text, f.caret) || !on_boundary(f.text, f.anchor)) std::abort();
    if (f.text.size() > f.max_bytes) std::abort();
    if (!is_valid_utf8(f.text)) std::abort();
    for (std::size_t i = 0; i < f.text.size();) {
        const Utf8Char c = decode_utf8(f.text, i);
        i += c.length;
        if (c.code == '\n' && !f.single_line) continue;
        if (c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F)) std::abort();
    }
    if (f.history.size() > text_field_history_limit) std::abort();
    std::size_t bytes = 0;
    for (const auto& s : f.history) bytes += s.text.size();
    if (bytes != f.history_bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TextField field;
    field.single_line = data[0] & 1;
    field.max_bytes = (data[0] & 2) ? dimension_field_max_bytes : 64 + (data[0] >> 2);
    std::size_t at = 1;
    // Longer sequences find nothing new and only slow the run down.
    for (int step = 0; step < 64 && at < size; ++step) {
        const std::uint8_t op = data[at++];
        const bool ctrl = op & 0x20, shift = op & 0x40;
        if ((op & 0x1F) >= 13) {
            // Insert the next few bytes as typed or pasted text.
            const std::size_t n = std::min<std::size_t>(op >> 5, size - at) + ((op & 0x1F) - 13);
            const std::size_t len = std::min(n, size - at);
            replace_selection(field, std::string_view(reinterpret_cast<const char*>(data + at), len));
            at += len;
        } else {
            const auto key = static_cast<FieldKey>(op & 0x1F);
            // Only the keys that move between lines read the layout.
            const bool vertical =
                key == FieldKey::Home || key == FieldKey::End || key == FieldKey::Up || key == FieldKey::Down;
            const auto result =
                apply_field_key(field, key, ctrl, shift, vertical ? plain_geometry(field) : FieldGeometry{});
            if (key == FieldKey::Copy && result.copy && *result.copy != selected_text(field)) std::abort();
        }
        check(field);
    }
    return 0;
}
