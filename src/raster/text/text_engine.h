#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "raster/canvas/face_cache.h"
#include "raster/text/glyph_cache.h"
#include "raster/text/shaped_line.h"
#include "raster/text/text_style.h"

namespace qv {

class FontSystem;

// A text laid out once: its lines (split at line feeds only, never wrapped) with their
// glyphs, each line's baseline measured from the top of the text.
struct LaidOutText {
    struct Line {
        std::vector<PlacedGlyph> glyphs;
        float width = 0;
        float baseline = 0;
        float ascent = 0;  // of the line's fonts, which place the baseline in the line
        float descent = 0;
    };
    std::vector<Line> lines;
};

// One entry of the layout cache.
struct LayoutEntry {
    std::uint64_t key = 0;
    TextStyle style = TextStyle::Interface;
    float size = 0;
    std::string text;
    double width = 0;   // the widest line's advance width
    double height = 0;  // line count × the style's line height
    LaidOutText layout;
    std::int64_t pen_start = 0;  // as `layout_text_from` took it
};

// The reusable one-byte-per-pixel scratch mask of fills with holes, over the pixmap pixels
// from (x, y) on. Rows are `stride` bytes apart, as the rasteriser wants them.
struct CoverageMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// A bitmap kept between frames until its stamp changes (the colour picker's rasters).
struct CachedRaster {
    std::string name;
    std::uint64_t stamp = 0;
    std::vector<std::uint8_t> pixels;  // premultiplied, in the pixmap's byte order
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Spreads the layout keys over the map's buckets with a per-engine random seed, so no text
// can be crafted to fill one bucket.
struct SeededKeyHash {
    std::uint64_t seed = 0;
    std::size_t operator()(std::uint64_t key) const;
};

using LayoutKeyFn = std::uint64_t (*)(TextStyle, float, std::string_view);

// Laid-out texts by key, least recently used first out. Entries stay where they are until
// evicted, so a reference taken from `at` lives until the next insertion.
class LayoutCache {
public:
    explicit LayoutCache(SeededKeyHash hash) : index_(16, hash) {}

    std::size_t size() const { return index_.size(); }
    void clear() {
        index_.clear();
        entries_.clear();
        bytes_ = 0;
    }
    // The entry under `key` made the most recently used, or null.
    LayoutEntry* touch(std::uint64_t key);
    // Puts `entry` under its key (replacing an entry of a colliding text), then evicts the
    // least recently used others while more than `limit` entries or `byte_limit` bytes of
    // texts and glyphs are held. The new entry itself always stays.
    LayoutEntry& insert(LayoutEntry&& entry, std::size_t limit, std::size_t byte_limit);
    // The bytes of texts and glyphs held.
    std::size_t bytes() const { return bytes_; }
    // The entry under `key`; throws std::out_of_range when there is none.
    const LayoutEntry& at(std::uint64_t key) const;

private:
    std::list<LayoutEntry> entries_;  // most recently used first
    std::unordered_map<std::uint64_t, std::list<LayoutEntry>::iterator, SeededKeyHash> index_;
    std::size_t bytes_ = 0;
};

// The font system with the caches that make redrawing and remeasuring text cheap. Owned by
// a window; used only on that window's thread.
struct TextEngine {
    // Enough for every label of a busy frame; the byte bound keeps a few huge texts from
    // holding hundreds of megabytes of glyphs.
    static constexpr std::size_t layout_cache_limit = 4096;
    static constexpr std::size_t layout_cache_byte_limit = 64u << 20;

    explicit TextEngine(std::unique_ptr<FontSystem> fonts, std::chrono::nanoseconds load_time = {});
    TextEngine(TextEngine&&) noexcept;
    TextEngine& operator=(TextEngine&&) noexcept;
    ~TextEngine();

    std::unique_ptr<FontSystem> font_system;
    GlyphCache glyph_cache;
    std::vector<CachedRaster> raster_cache;
    std::optional<CoverageMask> coverage_mask;
    // Interface pieces drawn the same way frame after frame (toolbar buttons).
    FaceCache face_cache;
    LayoutCache layout_cache;
    std::chrono::nanoseconds font_load_time{0};
    // How layout keys are computed; replaceable so that collisions can be exercised.
    LayoutKeyFn key_fn;
    // Wrapped lines of recent texts, so an unchanged text box costs a lookup per frame.
    struct WrapMemo;
    std::unique_ptr<WrapMemo> wrap_memo;
    // Texts at least this long are measured and drawn a line at a time: laying one out
    // whole keeps a glyph record per character (16 MiB for 1 MiB of text), more than the
    // layout cache holds for a few of them, so each frame would shape them all again.
    // Replaceable so that both ways can be compared.
    std::size_t long_text_bytes = 64u << 10;
    // Shaping work is shared among threads, each with fonts of its own, once it holds at
    // least this many bytes of text: below it, waking threads (and loading their fonts the
    // first time) gains nothing. Replaceable so that both ways can be compared.
    std::size_t shared_shaping_bytes = 64u << 10;
    // Line summaries of recent long texts, which are never laid out whole.
    struct LongTextMemo;
    std::unique_ptr<LongTextMemo> long_texts;
    // Engines for the threads that draw parts of a frame beside this one's thread, each
    // over a sibling of these fonts; made on first demand by `helper_engines` and kept as
    // long as this engine, so their caches stay warm from frame to frame.
    std::vector<std::unique_ptr<TextEngine>> helpers;
};

// The first `count` helper engines of `engine`, made as needed. Each shapes and draws every
// text as `engine` does (the same fonts, locale, options and fallbacks; caches of its own)
// and may be used on another thread while `engine` and the other helpers are in use. A
// helper runs on the shared pool's threads, so it shapes every text on its own thread
// (never starting a run on the pool).
std::span<const std::unique_ptr<TextEngine>> helper_engines(TextEngine& engine, std::size_t count);

// A size as layouts use it: in single precision, saturating to infinity.
float layout_size(double size);

// Lays `text` out in a style and size (sizes in pixels, used in single precision) unless an
// equal entry is cached, and returns the key of the cache entry that now holds it. A new text
// arriving while the cache is full evicts the least recently used ones.
std::uint64_t layout_text(TextEngine& engine, std::string_view text, TextStyle style, double size);
// The same for a piece of a longer line, its pen starting at `pen_start` (in the shaper's
// units) as it does in the line: its glyphs are placed as in the line when the piece
// shapes alone as it does there.
std::uint64_t layout_text_from(TextEngine& engine, std::string_view text, TextStyle style, double size,
                               std::int64_t pen_start);
// The entry `layout_text` returned the key of.
const LayoutEntry& layout_entry(const TextEngine& engine, std::uint64_t key);

// (width, height) of a laid-out text: the widest line, and line count × line height.
std::pair<double, double> measure_text(TextEngine& engine, std::string_view text, TextStyle style, double size);

// The width `measure_text` gives a text without line feeds, computed without touching the
// layout cache.
double measure_line_width(TextEngine& engine, std::string_view line, TextStyle style, float size);

// The families of the fonts the engine uses for a text, in visual order (for diagnostics).
std::vector<std::string> font_families_used(TextEngine& engine, std::string_view text, TextStyle style, double size);
// The font files the engine uses for a text, in visual order.
std::vector<std::string> font_files_used(TextEngine& engine, std::string_view text, TextStyle style, double size);

}  // namespace qv
