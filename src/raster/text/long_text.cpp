#include "raster/text/long_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/text/split.h"
#include "raster/text/font_system.h"
#include "raster/text/shaped_line.h"

namespace qv {
namespace {

std::size_t entry_bytes(const LongText& t) { return t.text.size() + t.lines.size() * sizeof(LongTextLine); }

LongText summarise(TextEngine& engine, std::string_view text, TextStyle style, float size) {
    FontSystem& fonts = *engine.font_system;
    LongText out;
    out.text = std::string(text);
    out.style = style;
    out.size = size;
    const float lh = line_height(style, size);
    float widest = 0;
    // The rows of any glyph image seen above and below its glyph's origin. A glyph's rows do
    // not depend on its horizontal sub-pixel position, so each glyph is looked at once.
    float above = 0, below = 0;
    std::vector<std::vector<bool>> seen;  // by face, then glyph
    std::size_t start = 0;
    for (std::string_view line : Split(text, '\n')) {
        const ShapedLine shaped = shape_line(fonts, line, style, size);
        if (!std::isnan(shaped.width)) widest = std::max(widest, shaped.width);
        // Origins from the line's top, as the layout places its baseline.
        const float baseline = (lh - (shaped.ascent + shaped.descent)) / 2 + shaped.ascent;
        float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
        for (const PlacedGlyph& g : shaped.glyphs) {
            if (g.face >= seen.size()) seen.resize(g.face + 1);
            std::vector<bool>& faces = seen[g.face];
            // Glyph ids are 16-bit in every font format; anything else is simply looked up.
            if (g.glyph < 0x10000 && g.glyph >= faces.size())
                faces.resize(std::max<std::size_t>(g.glyph + 1, faces.size() * 2));
            if (g.glyph >= faces.size() || !faces[g.glyph]) {
                if (g.glyph < faces.size()) faces[g.glyph] = true;
                const GlyphImage& image = engine.glyph_cache.get(fonts, {g.face, g.glyph, 0});
                if (image.width != 0 && image.height != 0) {
                    above = std::max(above, static_cast<float>(image.top));
                    below = std::max(below, static_cast<float>(std::int64_t{image.height} - image.top));
                }
            }
            lowest = std::min(lowest, g.y);
            highest = std::max(highest, g.y);
        }
        out.lines.push_back({static_cast<std::uint32_t>(start), shaped.width, baseline + lowest, baseline + highest});
        start += line.size() + 1;
    }
    for (LongTextLine& line : out.lines) {
        if (!(line.ink_top <= line.ink_bottom)) continue;
        line.ink_top -= above;
        line.ink_bottom += below;
    }
    const float last_top = static_cast<float>(out.lines.size() - 1) * lh;
    out.width = widest;
    out.height = static_cast<double>(last_top + lh);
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
