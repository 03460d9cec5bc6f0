#include "raster/text/long_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>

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

// A face as the font it stands for, the same in every font system.
std::uint64_t face_id(ShapingThread& shaper, std::uint32_t face) {
    auto& ids = shaper.face_ids;
    if (face >= ids.size()) ids.resize(face + 1, 0);
    if (ids[face] == 0) {
        const FontFace& f = shaper.fonts.faces()[face];
        std::string name = f.file + '#' + std::to_string(f.index) + '@';
        name.append(reinterpret_cast<const char*>(&f.pixel_size), sizeof f.pixel_size);
        ids[face] = std::hash<std::string>{}(name) | 1;
    }
    return ids[face];
}

// A glyph of a whole long line: its face as the font it stands for.
struct WholeGlyph {
    std::uint64_t face;
    std::uint32_t glyph;
    float x;
    float y;
};

// A long line shaped whole, kept until its pieces are checked against it.
struct WholeLine {
    std::vector<WholeGlyph> glyphs;
    std::vector<std::uint32_t> starts;  // of the pieces
    std::vector<std::int64_t> pens;     // before each piece, and at the end
    std::vector<std::size_t> firsts;    // index of each piece's first glyph, and the count
};

// Where the pieces of a long line shaped whole into `whole` (with `trace`) start, and
// what each must give shaped alone; nothing when the line cannot be cut.
std::optional<WholeLine> plan_pieces(ShapingThread& shaper, std::string_view line, const ShapedLine& whole,
                                     const ShapeTrace& trace) {
    WholeLine out;
    out.starts.push_back(0);
    for (std::size_t q = next_cut(line, long_line_piece_bytes); q != std::string_view::npos;
         q = next_cut(line, q + long_line_piece_bytes))
        out.starts.push_back(static_cast<std::uint32_t>(q));
    const std::size_t n = out.starts.size();
    if (n < 2) return std::nullopt;
    out.pens.assign(n + 1, trace.end_pen);
    out.firsts.assign(n + 1, whole.glyphs.size());
    std::size_t k = 0, drawn = 0;
    for (const ShapeTrace::Glyph& g : trace.glyphs) {
        for (; k < n && g.cluster >= out.starts[k]; ++k) {
            out.pens[k] = g.pen;
            out.firsts[k] = drawn;
        }
        drawn += g.drawable;
    }
    out.glyphs.reserve(whole.glyphs.size());
    for (const PlacedGlyph& g : whole.glyphs) out.glyphs.push_back({face_id(shaper, g.face), g.glyph, g.x, g.y});
    return out;
}

// Piece `k` of a long line shaped alone: where its glyph images reach when it gives the
// glyphs the whole line gives there, else nothing.
std::optional<std::pair<float, float>> check_piece(ShapingThread& shaper, std::string_view line, TextStyle style,
                                                   float size, const WholeLine& whole, std::size_t k) {
    const std::size_t end = k + 1 < whole.starts.size() ? whole.starts[k + 1] : line.size();
    ShapeTrace trace;
    const ShapedLine piece = shape_line(shaper.fonts, line.substr(whole.starts[k], end - whole.starts[k]), style, size,
                                        whole.pens[k], &trace);
    if (!trace.in_order || trace.end_pen != whole.pens[k + 1] ||
        piece.glyphs.size() != whole.firsts[k + 1] - whole.firsts[k])
        return std::nullopt;
    float left = std::numeric_limits<float>::infinity(), right = -left;
    for (std::size_t i = 0; i < piece.glyphs.size(); ++i) {
        const PlacedGlyph& g = piece.glyphs[i];
        const WholeGlyph& w = whole.glyphs[whole.firsts[k] + i];
        if (face_id(shaper, g.face) != w.face || g.glyph != w.glyph ||
            std::bit_cast<std::uint32_t>(g.x) != std::bit_cast<std::uint32_t>(w.x) ||
            std::bit_cast<std::uint32_t>(g.y) != std::bit_cast<std::uint32_t>(w.y))
            return std::nullopt;
        const GlyphBox box = glyph_box(shaper, g.face, g.glyph);
        if (box.width == 0) continue;
        // Drawn at another sub-pixel position, the image may start a column earlier and end
        // one later.
        left = std::min(left, g.x + static_cast<float>(box.left) - 2);
        right = std::max(right, g.x + static_cast<float>(box.left + box.width) + 2);
    }
    return std::pair{left, right};
}

// With `plan`, a long line is also planned to be cut in pieces.
Summary shape_summary(ShapingThread& shaper, std::string_view line, TextStyle style, float size, bool plan,
                      std::optional<WholeLine>& whole) {
    ShapeTrace trace;
    const bool long_line = line.size() >= long_line_bytes;
    plan = plan && long_line;
    const ShapedLine shaped = shape_line(shaper.fonts, line, style, size, 0, plan ? &trace : nullptr);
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
    if (plan && trace.in_order) whole = plan_pieces(shaper, line, shaped, trace);
    return {shaped.width,       baseline + top, baseline + bottom, shaped.ascent, shaped.descent,
            plan || !long_line, nullptr};
}

// A line not in the memo.
struct FreshLine {
    std::string_view line;
    TextStyle style;
    float size;
};

// Summaries of `fresh`, shaped on several threads: each line whole, then with `plan` the
// pieces of the long ones alone.
std::vector<Summary> shape_fresh(TextEngine& engine, const std::vector<FreshLine>& fresh, std::size_t bytes,
                                 bool plan) {
    std::vector<Summary> out(fresh.size());
    std::vector<std::optional<WholeLine>> wholes(fresh.size());
    share_shaping(engine, fresh.size(), bytes, [&](ShapingThread& thread, std::size_t i) {
        out[i] = shape_summary(thread, fresh[i].line, fresh[i].style, fresh[i].size, plan, wholes[i]);
    });
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // line, piece
    std::size_t piece_bytes = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!wholes[i]) continue;
        for (std::size_t k = 0; k < wholes[i]->starts.size(); ++k) pieces.emplace_back(i, k);
        piece_bytes += fresh[i].line.size();
    }
    std::vector<std::optional<std::pair<float, float>>> inks(pieces.size());
    share_shaping(engine, pieces.size(), piece_bytes, [&](ShapingThread& thread, std::size_t p) {
        const auto [i, k] = pieces[p];
        inks[p] = check_piece(thread, fresh[i].line, fresh[i].style, fresh[i].size, *wholes[i], k);
    });
    for (std::size_t p = 0; p < pieces.size();) {
        const std::size_t i = pieces[p].first;
        auto made = std::make_shared<std::vector<LongLinePiece>>();
        bool all = true;
        for (; p < pieces.size() && pieces[p].first == i; ++p) {
            const std::size_t k = pieces[p].second;
            all = all && inks[p].has_value();
            if (all) made->push_back({wholes[i]->starts[k], wholes[i]->pens[k], inks[p]->first, inks[p]->second});
        }
        if (all) out[i].pieces = std::move(made);
        wholes[i].reset();
    }
    return out;
}

// The memo's key of a line: style, size bits, text.
void line_key(std::string& key, TextStyle style, float size, std::string_view line) {
    key.assign(1 + sizeof size, '\0');
    key[0] = static_cast<char>(style);
    std::memcpy(key.data() + 1, &size, sizeof size);
    key.append(line);
}

void remember(Memo& memo, std::string& key, const Summary& summary) {
    const std::size_t pieces = summary.pieces ? summary.pieces->size() * sizeof(LongLinePiece) : 0;
    if (auto found = memo.lines.find(key); found != memo.lines.end()) {
        // Planned since: the pieces are what is new.
        memo.line_bytes += pieces;
        found->second = summary;
        return;
    }
    if (memo.line_bytes + key.size() + pieces > memo.line_byte_limit) {
        memo.lines.clear();
        memo.line_bytes = 0;
    }
    memo.line_bytes += key.size() + pieces;
    memo.lines.emplace(key, summary);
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
    std::vector<FreshLine> fresh;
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
            fresh.push_back({line, style, size});
            fresh_bytes += line.size();
        }
        fresh_of.push_back(at->second);
    }
    const std::vector<Summary> shaped = shape_fresh(engine, fresh, fresh_bytes, false);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        line_key(key, style, size, fresh[i].line);
        remember(memo, key, shaped[i]);
    }

    float widest = 0;
    for (std::size_t i = 0, start = 0; i < lines.size(); ++i) {
        const Summary& summary = fresh_of[i] == known ? summaries[i] : shaped[fresh_of[i]];
        if (!std::isnan(summary.width)) widest = std::max(widest, summary.width);
        out.lines.push_back({static_cast<std::uint32_t>(start), summary.width, summary.ink_top, summary.ink_bottom,
                             summary.ascent, summary.descent, summary.planned, summary.pieces});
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
    while (memo.helpers.size() + 1 < threads) memo.helpers.push_back({engine.font_system->sibling(), {}, {}, {}});
    auto thread_of = [&](std::size_t thread) {
        if (thread == 0) return ShapingThread{*engine.font_system, engine.glyph_cache, memo.glyph_rows, memo.face_ids};
        Memo::Helper& helper = memo.helpers[thread - 1];
        return ShapingThread{*helper.fonts, helper.glyph_cache, helper.glyph_rows, helper.face_ids};
    };
    // Items go out in small batches, so a thread the system runs late only takes fewer; a
    // few items (long lines, each worth many short ones) go out one by one.
    const std::size_t batch = std::clamp<std::size_t>(count / (threads * 16), 1, 16);
    run_in_slots(
        shared_worker_pool(), count, threads,
        [&](unsigned thread, std::size_t i) {
            ShapingThread mine = thread_of(thread);
            work(mine, i);
        },
        batch);
}

std::string_view LongText::line(std::size_t index) const {
    const std::size_t from = lines[index].start;
    const std::size_t to = index + 1 < lines.size() ? lines[index + 1].start - 1 : text.size();
    return std::string_view(text).substr(from, to - from);
}

bool is_long_text(const TextEngine& engine, std::string_view text) {
    return text.size() >= engine.long_text_bytes && text.size() <= std::numeric_limits<std::uint32_t>::max();
}

void prepare_long_texts(TextEngine& engine, std::span<const LongTextRequest> requests) {
    Memo& memo = *engine.long_texts;
    std::vector<FreshLine> fresh;
    std::deque<std::string> keys;  // `seen` views them: they stay where they are
    std::size_t bytes = 0;
    std::unordered_set<std::string_view> seen;
    std::string key;
    for (const LongTextRequest& request : requests) {
        if (!is_long_text(engine, request.text)) continue;
        const float size = layout_size(request.size);
        for (std::string_view line : Split(request.text, '\n')) {
            line_key(key, request.style, size, line);
            if (auto found = memo.lines.find(key); found != memo.lines.end() && found->second.planned) continue;
            keys.push_back(key);
            if (!seen.insert(keys.back()).second) {
                keys.pop_back();
                continue;
            }
            fresh.push_back({line, request.style, size});
            bytes += line.size();
        }
    }
    const std::vector<Summary> shaped = shape_fresh(engine, fresh, bytes, true);
    for (std::size_t i = 0; i < fresh.size(); ++i) remember(memo, keys[i], shaped[i]);
    for (const LongTextRequest& request : requests) {
        if (!is_long_text(engine, request.text)) continue;
        // A summary made before takes the pieces found since.
        const LongText& made = long_text(engine, request.text, request.style, request.size);
        for (std::size_t i = 0; i < made.lines.size(); ++i) {
            const LongTextLine& line = made.lines[i];
            if (line.planned) continue;
            line_key(key, made.style, made.size, made.line(i));
            if (auto found = memo.lines.find(key); found != memo.lines.end() && found->second.planned) {
                line.planned = true;
                line.pieces = found->second.pieces;
            }
        }
    }
}

void plan_line_pieces(TextEngine& engine, const LongText& text, std::size_t index) {
    const LongTextLine& line = text.lines[index];
    if (line.planned) return;
    const std::string_view view = text.line(index);
    const Summary planned = shape_fresh(engine, {{view, text.style, text.size}}, view.size(), true).front();
    std::string key;
    line_key(key, text.style, text.size, view);
    remember(*engine.long_texts, key, planned);
    line.planned = true;
    line.pieces = planned.pieces;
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
