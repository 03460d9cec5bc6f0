#include "raster/text/long_text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "core/text/split.h"
#include "core/threads/job_threads.h"
#include "core/threads/worker_pool.h"
#include "raster/text/font_system.h"
#include "raster/text/shaped_line.h"

namespace qv {
namespace {

using Memo = TextEngine::LongTextMemo;
using Summary = Memo::Line;

std::size_t entry_bytes(const LongText& t) {
    std::size_t bytes = t.text.size() + t.lines.size() * sizeof(LongTextLine);
    for (const LongTextLine& line : t.lines)
        if (line.pieces) bytes += line.pieces->size() * sizeof(LongLinePiece);
    return bytes;
}

using GlyphBox = Memo::GlyphBox;

GlyphBox box_of(const GlyphImage& image) {
    if (image.width == 0 || image.height == 0) return {image.top, 0, image.left, 0};
    return {image.top, static_cast<std::int32_t>(image.height), image.left, static_cast<std::int32_t>(image.width)};
}

// The box of the image of glyph `glyph` of face `face`.
GlyphBox glyph_box(ShapingThread& shaper, std::uint32_t face, std::uint32_t glyph) {
    auto& rows = shaper.glyph_rows;
    // Glyph ids are 16-bit in every font format; anything else is simply looked up.
    if (glyph >= 0x10000) return box_of(shaper.glyph_cache.get(shaper.fonts, {face, glyph, 0}));
    if (face >= rows.size()) rows.resize(face + 1);
    auto& of_face = rows[face];
    if (glyph >= of_face.size()) of_face.resize(std::max<std::size_t>(glyph + 1, of_face.size() * 2));
    if (of_face[glyph].height < 0) of_face[glyph] = box_of(shaper.glyph_cache.get(shaper.fonts, {face, glyph, 0}));
    return of_face[glyph];
}

// Where a long line may be cut: after a space, before a character that is neither a space
// nor any of the marks and joiners that attach to what precedes them (all of them beyond
// ASCII). Whether the pieces really shape alone as in the line is checked after.
std::size_t next_cut(std::string_view line, std::size_t from) {
    for (std::size_t q = std::max<std::size_t>(from, 1); q < line.size(); ++q) {
        const auto c = static_cast<unsigned char>(line[q]);
        if (line[q - 1] == ' ' && c > ' ' && c < 0x80) return q;
    }
    return std::string_view::npos;
}

bool same_glyph(const PlacedGlyph& a, const PlacedGlyph& b) {
    return a.face == b.face && a.glyph == b.glyph &&
           std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y);
}

// The pieces of a long line shaped whole into `whole` (with `trace`), each shaped again
// alone and found to give the glyphs the whole line gives there; null when the line cannot
// be cut so.
LongLinePieces cut_line(ShapingThread& shaper, std::string_view line, TextStyle style, float size,
                        const ShapedLine& whole, const ShapeTrace& trace) {
    std::vector<std::uint32_t> starts{0};
    for (std::size_t q = next_cut(line, long_line_piece_bytes); q != std::string_view::npos;
         q = next_cut(line, q + long_line_piece_bytes))
        starts.push_back(static_cast<std::uint32_t>(q));
    if (starts.size() < 2) return nullptr;
    // The pen before each piece's first glyph, and the index of its first glyph among the
    // drawn ones.
    const std::size_t n = starts.size();
    std::vector<std::int64_t> pens(n + 1, trace.end_pen);
    std::vector<std::size_t> firsts(n + 1, whole.glyphs.size());
    std::size_t k = 0, drawn = 0;
    for (const ShapeTrace::Glyph& g : trace.glyphs) {
        for (; k < n && g.cluster >= starts[k]; ++k) {
            pens[k] = g.pen;
            firsts[k] = drawn;
        }
        drawn += g.drawable;
    }
    for (; k < n; ++k) {
        pens[k] = trace.end_pen;
        firsts[k] = drawn;
    }
    auto pieces = std::make_shared<std::vector<LongLinePiece>>();
    pieces->reserve(n);
    for (k = 0; k < n; ++k) {
        const std::size_t end = k + 1 < n ? starts[k + 1] : line.size();
        ShapeTrace piece_trace;
        const ShapedLine piece =
            shape_line(shaper.fonts, line.substr(starts[k], end - starts[k]), style, size, pens[k], &piece_trace);
        if (!piece_trace.in_order || piece_trace.end_pen != pens[k + 1] ||
            piece.glyphs.size() != firsts[k + 1] - firsts[k])
            return nullptr;
        float left = std::numeric_limits<float>::infinity(), right = -left;
        for (std::size_t i = 0; i < piece.glyphs.size(); ++i) {
            const PlacedGlyph& g = piece.glyphs[i];
            if (!same_glyph(g, whole.glyphs[firsts[k] + i])) return nullptr;
            const GlyphBox box = glyph_box(shaper, g.face, g.glyph);
            if (box.width == 0) continue;
            // Drawn at another sub-pixel position, the image may start a column earlier and
            // end one later.
            left = std::min(left, g.x + static_cast<float>(box.left) - 2);
            right = std::max(right, g.x + static_cast<float>(box.left + box.width) + 2);
        }
        pieces->push_back({starts[k], pens[k], left, right});
    }
    return pieces;
}

Summary shape_summary(ShapingThread& shaper, std::string_view line, TextStyle style, float size) {
    ShapeTrace trace;
    const bool long_line = line.size() >= long_line_bytes;
    const ShapedLine shaped = shape_line(shaper.fonts, line, style, size, 0, long_line ? &trace : nullptr);
    const float lh = line_height(style, size);
    // From the line's top, as the layout places its baseline.
    const float baseline = (lh - (shaped.ascent + shaped.descent)) / 2 + shaped.ascent;
    float top = std::numeric_limits<float>::infinity(), bottom = -top;
    for (const PlacedGlyph& g : shaped.glyphs) {
        const GlyphBox box = glyph_box(shaper, g.face, g.glyph);
        if (box.height == 0) continue;
        top = std::min(top, g.y - static_cast<float>(box.top));
        bottom = std::max(bottom, g.y - static_cast<float>(box.top) + static_cast<float>(box.height));
    }
    Summary out{shaped.width, baseline + top, baseline + bottom, shaped.ascent, shaped.descent, nullptr};
    if (long_line && trace.in_order) out.pieces = cut_line(shaper, line, style, size, shaped, trace);
    return out;
}

// The memo's key of a line: style, size bits, text.
void line_key(std::string& key, TextStyle style, float size, std::string_view line) {
    key.assign(1 + sizeof size, '\0');
    key[0] = static_cast<char>(style);
    std::memcpy(key.data() + 1, &size, sizeof size);
    key.append(line);
}

LongText summarise(TextEngine& engine, std::string_view text, TextStyle style, float size) {
    Memo& memo = *engine.long_texts;
    LongText out;
    out.text = std::string(text);
    out.style = style;
    out.size = size;
    // Lines the memo knows are taken from it; the others are shaped once each.
    constexpr std::size_t known = SIZE_MAX;
    std::vector<std::string_view> lines;
    std::vector<std::size_t> fresh_of;  // per line: its index among the new ones, or `known`
    std::vector<Summary> summaries;
    std::vector<std::string_view> fresh;
    std::size_t fresh_bytes = 0;
    std::unordered_map<std::string_view, std::size_t> fresh_index;
    std::string key;
    for (std::string_view line : Split(text, '\n')) {
        lines.push_back(line);
        line_key(key, style, size, line);
        if (auto found = memo.lines.find(key); found != memo.lines.end()) {
            summaries.push_back(found->second);
            fresh_of.push_back(known);
            continue;
        }
        summaries.emplace_back();
        const auto [at, added] = fresh_index.try_emplace(line, fresh.size());
        if (added) {
            fresh.push_back(line);
            fresh_bytes += line.size();
        }
        fresh_of.push_back(at->second);
    }
    std::vector<Summary> shaped(fresh.size());
    share_shaping(engine, fresh.size(), fresh_bytes, [&](ShapingThread& thread, std::size_t i) {
        shaped[i] = shape_summary(thread, fresh[i], style, size);
    });
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        line_key(key, style, size, fresh[i]);
        const std::size_t pieces = shaped[i].pieces ? shaped[i].pieces->size() * sizeof(LongLinePiece) : 0;
        if (memo.line_bytes + key.size() + pieces > memo.line_byte_limit) {
            memo.lines.clear();
            memo.line_bytes = 0;
        }
        memo.line_bytes += key.size() + pieces;
        memo.lines.emplace(key, shaped[i]);
    }

    float widest = 0;
    for (std::size_t i = 0, start = 0; i < lines.size(); ++i) {
        const Summary& summary = fresh_of[i] == known ? summaries[i] : shaped[fresh_of[i]];
        if (!std::isnan(summary.width)) widest = std::max(widest, summary.width);
        out.lines.push_back({static_cast<std::uint32_t>(start), summary.width, summary.ink_top, summary.ink_bottom,
                             summary.ascent, summary.descent, summary.pieces});
        start += lines[i].size() + 1;
    }
    const float last_top = static_cast<float>(out.lines.size() - 1) * line_height(style, size);
    out.width = widest;
    out.height = static_cast<double>(last_top + line_height(style, size));
    return out;
}

}  // namespace

void share_shaping(TextEngine& engine, std::size_t count, std::size_t bytes,
                   const std::function<void(ShapingThread&, std::size_t)>& work) {
    Memo& memo = *engine.long_texts;
    const unsigned threads = bytes >= engine.shared_shaping_bytes ? job_threads(count) : 1;
    while (memo.helpers.size() + 1 < threads) memo.helpers.push_back({engine.font_system->sibling(), {}, {}});
    auto thread_of = [&](std::size_t thread) {
        if (thread == 0) return ShapingThread{*engine.font_system, engine.glyph_cache, memo.glyph_rows};
        Memo::Helper& helper = memo.helpers[thread - 1];
        return ShapingThread{*helper.fonts, helper.glyph_cache, helper.glyph_rows};
    };
    if (threads == 1) {
        ShapingThread one = thread_of(0);
        for (std::size_t i = 0; i < count; ++i) work(one, i);
        return;
    }
    // Items go out in small batches, so a thread the system runs late only takes fewer.
    constexpr std::size_t batch = 16;
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    shared_worker_pool().run(
        threads,
        [&](std::size_t thread) {
            ShapingThread mine = thread_of(thread);
            try {
                for (std::size_t from; (from = next.fetch_add(batch, std::memory_order_relaxed)) < count;)
                    for (std::size_t i = from; i < std::min(from + batch, count); ++i) work(mine, i);
            } catch (...) {
                next.store(count, std::memory_order_relaxed);
                std::lock_guard guard(failure_lock);
                if (!failure) failure = std::current_exception();
            }
        },
        threads);
    if (failure) std::rethrow_exception(failure);
}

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
