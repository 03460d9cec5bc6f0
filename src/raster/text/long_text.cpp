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

std::size_t entry_bytes(const LongText& t) { return t.text.size() + t.lines.size() * sizeof(LongTextLine); }

// The rows of the image of glyph `glyph` of face `face`: top above the origin, height.
std::pair<std::int32_t, std::int32_t> glyph_rows(ShapingThread& shaper, std::uint32_t face, std::uint32_t glyph) {
    auto& rows = shaper.glyph_rows;
    // Glyph ids are 16-bit in every font format; anything else is simply looked up.
    if (glyph >= 0x10000) {
        const GlyphImage& image = shaper.glyph_cache.get(shaper.fonts, {face, glyph, 0});
        return {image.top, image.width == 0 ? 0 : static_cast<std::int32_t>(image.height)};
    }
    if (face >= rows.size()) rows.resize(face + 1);
    auto& of_face = rows[face];
    if (glyph >= of_face.size()) of_face.resize(std::max<std::size_t>(glyph + 1, of_face.size() * 2), {0, -1});
    if (of_face[glyph].second < 0) {
        const GlyphImage& image = shaper.glyph_cache.get(shaper.fonts, {face, glyph, 0});
        of_face[glyph] = {image.top, image.width == 0 ? 0 : static_cast<std::int32_t>(image.height)};
    }
    return of_face[glyph];
}

Summary shape_summary(ShapingThread& shaper, std::string_view line, TextStyle style, float size) {
    const ShapedLine shaped = shape_line(shaper.fonts, line, style, size);
    const float lh = line_height(style, size);
    // From the line's top, as the layout places its baseline.
    const float baseline = (lh - (shaped.ascent + shaped.descent)) / 2 + shaped.ascent;
    float top = std::numeric_limits<float>::infinity(), bottom = -top;
    for (const PlacedGlyph& g : shaped.glyphs) {
        const auto [above, rows] = glyph_rows(shaper, g.face, g.glyph);
        if (rows == 0) continue;
        top = std::min(top, g.y - static_cast<float>(above));
        bottom = std::max(bottom, g.y - static_cast<float>(above) + static_cast<float>(rows));
    }
    return {shaped.width, baseline + top, baseline + bottom};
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
        if (memo.line_bytes + key.size() > memo.line_byte_limit) {
            memo.lines.clear();
            memo.line_bytes = 0;
        }
        memo.line_bytes += key.size();
        memo.lines.emplace(key, shaped[i]);
    }

    float widest = 0;
    for (std::size_t i = 0, start = 0; i < lines.size(); ++i) {
        const Summary& summary = fresh_of[i] == known ? summaries[i] : shaped[fresh_of[i]];
        if (!std::isnan(summary.width)) widest = std::max(widest, summary.width);
        out.lines.push_back({static_cast<std::uint32_t>(start), summary.width, summary.ink_top, summary.ink_bottom});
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
