/*
 * Lays texts out into lines of placed glyphs and keeps them in a least-recently-used cache, keyed
 * by a 64-bit hash of style, size, text and pen start. Callers get back a key and read the entry
 * through `layout_entry`. The cache pairs a recency-ordered list with a hash map from key to list
 * node, and counts bytes so it can evict from the back. Long texts skip the cache and are measured
 * through the long-text memo. Helper engines are made lazily over sibling font systems.
 */
#include "raster/text/text_engine.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <pango/pango.h>

#include "core/text/split.h"
#include "raster/text/font_system.h"
#include "raster/text/layout_key.h"
#include "raster/text/long_text.h"
#include "raster/text/wrap_text.h"

namespace qv {
namespace {

// Shapes each line-feed-separated line on its own and stacks them one line height apart. For
// example, three Annotation lines at size 10 have a line height of 12, tops at 0, 12 and 24, and a
// height of 36.
LaidOutText lay_out(FontSystem& fonts, std::string_view text, TextStyle style, float size, std::int64_t pen_start,
                    double& width, double& height) {
    LaidOutText out;
    const float lh = line_height(style, size);
    float widest = 0;
    for (std::string_view line : Split(text, '\n')) {
        ShapedLine shaped = shape_line(fonts, line, style, size, pen_start);
        // Example baseline: with a line height of 12, ascent 8 and descent 2, the baseline is top
        // + (12 − 10) / 2 + 8 = top + 9.
        const float top = static_cast<float>(out.lines.size()) * lh;
        // Lines are centred in their line height, as the annotation texts always were.
        const float baseline = top + (lh - (shaped.ascent + shaped.descent)) / 2 + shaped.ascent;
        // A NaN width still goes on its line, but it takes no part in the widest-line result.
        if (!std::isnan(shaped.width)) widest = std::max(widest, shaped.width);
        out.lines.push_back({std::move(shaped.glyphs), shaped.width, baseline, shaped.ascent, shaped.descent});
    }
    const float last_top = static_cast<float>(out.lines.size() - 1) * lh;
    width = widest;
    height = static_cast<double>(last_top + lh);
    return out;
}

}  // namespace

// Converting a double outside float's range is undefined: saturate to infinity instead.
float layout_size(double v) {
    // NaN stays NaN. 1e39 becomes +infinity and −1e39 becomes −infinity, while in-range values are
    // simply rounded to float.
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// The key is xored with the per-engine seed and then put through xor-shifts and multiplies, so
// keys that differ in a few bits land in unrelated buckets.
std::size_t SeededKeyHash::operator()(std::uint64_t key) const {
    std::uint64_t v = key ^ seed;
    v ^= v >> 31;
    v *= 0x7fb5d329728ea185ULL;
    v ^= v >> 27;
    v *= 0x81dadef4bc2dd44dULL;
    v ^= v >> 33;
    return static_cast<std::size_t>(v);
}

// The seed mixes two random_device draws, so each engine hashes keys differently. `key_fn` starts
// as `layout_key`.
TextEngine::TextEngine(std::unique_ptr<FontSystem> fonts, std::chrono::nanoseconds load_time)
    : font_system(std::move(fonts)),
      layout_cache(SeededKeyHash{std::random_device{}() * 0x9E3779B97F4A7C15ULL ^ std::random_device{}()}),
      font_load_time(load_time),
      key_fn(&layout_key),
      wrap_memo(std::make_unique<WrapMemo>()),
      long_texts(std::make_unique<LongTextMemo>()) {}

// Only grows `helpers`, never shrinks it. The returned span views that vector, so a later call
// that adds helpers may move its storage.
std::span<const std::unique_ptr<TextEngine>> helper_engines(TextEngine& engine, std::size_t count) {
    while (engine.helpers.size() < count) {
        auto helper = std::make_unique<TextEngine>(engine.font_system->sibling());
        helper->key_fn = engine.key_fn;
        helper->long_text_bytes = engine.long_text_bytes;
        // No text reaches this threshold, so a helper never spreads its own shaping over the pool.
        helper->shared_shaping_bytes = std::numeric_limits<std::size_t>::max();
        engine.helpers.push_back(std::move(helper));
    }
    return std::span(engine.helpers).first(count);
}

TextEngine::TextEngine(TextEngine&&) noexcept = default;
TextEngine& TextEngine::operator=(TextEngine&&) noexcept = default;
TextEngine::~TextEngine() = default;

std::uint64_t layout_text(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    return layout_text_from(engine, text, style, size, 0);
}

std::uint64_t layout_text_from(TextEngine& engine, std::string_view text, TextStyle style, double size,
                               std::int64_t pen_start) {
    const float s = layout_size(size);
    // A piece of a line laid out from further along keys apart from the same text at the start.
    const std::uint64_t key =
        engine.key_fn(style, s, text) ^ (static_cast<std::uint64_t>(pen_start) * 0x9E3779B97F4A7C15ULL);
    // Keys are hashes and can collide, so a cached entry counts only when style, bit-identical
    // size, pen start and text all match. Otherwise the text is laid out again, and `insert`
    // replaces the colliding entry.
    if (const LayoutEntry* e = engine.layout_cache.touch(key)) {
        if (e->style == style && std::bit_cast<std::uint32_t>(e->size) == std::bit_cast<std::uint32_t>(s) &&
            e->pen_start == pen_start && e->text == text)
            return key;
    }
    // The zero width and height are filled in by `lay_out` through its reference arguments.
    LayoutEntry entry{key, style, s, std::string(text), 0, 0, {}, pen_start};
    entry.layout = lay_out(*engine.font_system, text, style, s, pen_start, entry.width, entry.height);
    engine.layout_cache.insert(std::move(entry), TextEngine::layout_cache_limit, TextEngine::layout_cache_byte_limit);
    return key;
}

const LayoutEntry& layout_entry(const TextEngine& engine, std::uint64_t key) { return engine.layout_cache.at(key); }

LayoutEntry* LayoutCache::touch(std::uint64_t key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    // Splicing moves the node to the front without copying it, so the iterator held in `index_`
    // stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return &*found->second;
}

namespace {

// Counts element sizes, not vector capacities, as the cost that `byte_limit` is checked against.
std::size_t entry_bytes(const LayoutEntry& entry) {
    std::size_t bytes = sizeof(LayoutEntry) + entry.text.size();
    for (const LaidOutText::Line& line : entry.layout.lines)
        bytes += sizeof(LaidOutText::Line) + line.glyphs.size() * sizeof(PlacedGlyph);
    return bytes;
}

}  // namespace

LayoutEntry& LayoutCache::insert(LayoutEntry&& entry, std::size_t limit, std::size_t byte_limit) {
    // An existing entry under the same key is removed first, together with its bytes, so each key
    // maps to one list node.
    if (const auto found = index_.find(entry.key); found != index_.end()) {
        bytes_ -= entry_bytes(*found->second);
        entries_.erase(found->second);
        index_.erase(found);
    }
    const std::size_t added = entry_bytes(entry);
    entries_.push_front(std::move(entry));
    // If the map insertion throws, the new node is popped again so the list and the index stay in
    // step. `bytes_` is still untouched at that point.
    try {
        index_.emplace(entries_.front().key, entries_.begin());
    } catch (...) {
        entries_.pop_front();
        throw;
    }
    bytes_ += added;
    // The size > 1 test keeps the just-inserted front entry, even when it alone exceeds
    // `byte_limit`.
    while (entries_.size() > 1 && (index_.size() > limit || bytes_ > byte_limit)) {
        bytes_ -= entry_bytes(entries_.back());
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
    return entries_.front();
}

const LayoutEntry& LayoutCache::at(std::uint64_t key) const { return *index_.at(key); }

std::pair<double, double> measure_text(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    // Long texts are summarised a line at a time and never enter the layout cache.
    if (is_long_text(engine, text)) {
        const LongText& t = long_text(engine, text, style, size);
        return {t.width, t.height};
    }
    const LayoutEntry& e = layout_entry(engine, layout_text(engine, text, style, size));
    return {e.width, e.height};
}

double measure_line_width(TextEngine& engine, std::string_view line, TextStyle style, float size) {
    // Shapes with the default pen start and caches nothing. A NaN width reads as 0.
    float w = shape_line(*engine.font_system, line, style, size).width;
    return std::isnan(w) ? 0.0 : static_cast<double>(w);
}

namespace {

// Collapses only adjacent repeats. For example, glyph faces A, A, B, A give A, B, A.
template <class Name>
std::vector<std::string> fonts_used(TextEngine& engine, std::string_view text, TextStyle style, double size,
                                    Name&& name) {
    std::vector<std::string> out;
    const LayoutEntry& e = layout_entry(engine, layout_text(engine, text, style, size));
    for (const auto& line : e.layout.lines) {
        for (const PlacedGlyph& g : line.glyphs) {
            std::string n = name(engine.font_system->faces()[g.face]);
            if (out.empty() || out.back() != n) out.push_back(std::move(n));
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> font_families_used(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    return fonts_used(engine, text, style, size, [](const FontFace& face) {
        PangoFontDescription* d = pango_font_describe(face.font);
        // A missing family becomes an empty string. The Pango description is freed once its family
        // has been copied out.
        std::string family = pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "";
        pango_font_description_free(d);
        return family;
    });
}

std::vector<std::string> font_files_used(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    return fonts_used(engine, text, style, size, [](const FontFace& face) { return face.file; });
}

}  // namespace qv
