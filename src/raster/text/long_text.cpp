#include "raster/text/long_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/text/split.h"
#include "raster/text/font_system.h"
#include "raster/text/shaped_line.h"

namespace qv {
namespace {

std::size_t entry_bytes(const LongText& t) { return t.text.size() + t.lines.size() * sizeof(LongTextLine); }

// The rows of the image of glyph `glyph` of face `face`: top above the origin, height.
std::pair<std::int32_t, std::int32_t> glyph_rows(TextEngine& engine, std::uint32_t face, std::uint32_t glyph) {
    auto& rows = engine.long_texts->glyph_rows;
    // Glyph ids are 16-bit in every font format; anything else is simply looked up.
    if (glyph >= 0x10000) {
        const GlyphImage& image = engine.glyph_cache.get(*engine.font_system, {face, glyph, 0});
        return {image.top, image.width == 0 ? 0 : static_cast<std::int32_t>(image.height)};
    }
    if (face >= rows.size()) rows.resize(face + 1);
    auto& of_face = rows[face];
    if (glyph >= of_face.size()) of_face.resize(std::max<std::size_t>(glyph + 1, of_face.size() * 2), {0, -1});
    if (of_face[glyph].second < 0) {
        const GlyphImage& image = engine.glyph_cache.get(*engine.font_system, {face, glyph, 0});
        of_face[glyph] = {image.top, image.width == 0 ? 0 : static_cast<std::int32_t>(image.height)};
    }
    return of_face[glyph];
}

TextEngine::LongTextMemo::Line shape_summary(TextEngine& engine, std::string_view line, TextStyle style, float size) {
    auto& memo = *engine.long_texts;
    std::string key(1 + sizeof size, '\0');
    key[0] = static_cast<char>(style);
    std::memcpy(key.data() + 1, &size, sizeof size);
    key.append(line);
    if (auto found = memo.lines.find(key); found != memo.lines.end()) return found->second;

    const ShapedLine shaped = shape_line(*engine.font_system, line, style, size);
    const float lh = line_height(style, size);
    // From the line's top, as the layout places its baseline.
    const float baseline = (lh - (shaped.ascent + shaped.descent)) / 2 + shaped.ascent;
    float top = std::numeric_limits<float>::infinity(), bottom = -top;
    for (const PlacedGlyph& g : shaped.glyphs) {
        const auto [above, rows] = glyph_rows(engine, g.face, g.glyph);
        if (rows == 0) continue;
        top = std::min(top, g.y - static_cast<float>(above));
        bottom = std::max(bottom, g.y - static_cast<float>(above) + static_cast<float>(rows));
    }
    const TextEngine::LongTextMemo::Line summary{shaped.width, baseline + top, baseline + bottom};
    if (memo.line_bytes + key.size() > memo.line_byte_limit) {
        memo.lines.clear();
        memo.line_bytes = 0;
    }
    memo.line_bytes += key.size();
    memo.lines.emplace(std::move(key), summary);
    return summary;
}

LongText summarise(TextEngine& engine, std::string_view text, TextStyle style, float size) {
    LongText out;
    out.text = std::string(text);
    out.style = style;
    out.size = size;
    float widest = 0;
    std::size_t start = 0;
    for (std::string_view line : Split(text, '\n')) {
        const auto summary = shape_summary(engine, line, style, size);
        if (!std::isnan(summary.width)) widest = std::max(widest, summary.width);
        out.lines.push_back({static_cast<std::uint32_t>(start), summary.width, summary.ink_top, summary.ink_bottom});
        start += line.size() + 1;
    }
    const float last_top = static_cast<float>(out.lines.size() - 1) * line_height(style, size);
    out.width = widest;
    out.height = static_cast<double>(last_top + line_height(style, size));
    return out;
}

}  // namespace

std::string_view LongText::line(std::size_t index) const {
    const std::size_t from = lines[index].start;
    const std::size_t to = index + 1 < lines.size() ? lines[index + 1].start - 1 : text.size();
    return std::string_view(text).substr(from, to - from);
}

bool is_long_text(const TextEngine& engine, std::string_view text) {
    return text.size() >= engine.long_text_bytes && text.size() <= std::numeric_limits<std::uint32_t>::max();
}

const LongText& long_text(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    const float s = layout_size(size);
    auto& memo = *engine.long_texts;
    for (auto it = memo.entries.begin(); it != memo.entries.end(); ++it) {
        if (it->style != style || std::bit_cast<std::uint32_t>(it->size) != std::bit_cast<std::uint32_t>(s) ||
            it->text != text)
            continue;
        if (it != memo.entries.begin()) {
            LongText found = std::move(*it);
            memo.entries.erase(it);
            memo.entries.push_front(std::move(found));
        }
        return memo.entries.front();
    }
    LongText made = summarise(engine, text, style, s);
    const std::size_t bytes = entry_bytes(made);
    while (!memo.entries.empty() && (memo.entries.size() >= memo.entry_limit || memo.bytes + bytes > memo.byte_limit)) {
        memo.bytes -= entry_bytes(memo.entries.back());
        memo.entries.pop_back();
    }
    memo.entries.push_front(std::move(made));
    memo.bytes += bytes;
    return memo.entries.front();
}

}  // namespace qv
