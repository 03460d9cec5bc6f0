#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "raster/text/font_system.h"
#include "raster/text/glyph_cache.h"
#include "raster/text/text_engine.h"
#include "raster/text/text_style.h"

namespace qv {

// A piece of a long line that shapes alone exactly as it does in the whole line: from
// `start` (a byte offset in the line) up to the next piece's start, its pen starting at
// `pen` (in the shaper's units), its glyph images within the columns from `ink_left` to
// `ink_right` of the line (none when the left is the greater).
struct LongLinePiece {
    std::uint32_t start = 0;
    std::int64_t pen = 0;
    float ink_left = 0;
    float ink_right = 0;
};
using LongLinePieces = std::shared_ptr<const std::vector<LongLinePiece>>;

// Lines at least this long are cut into pieces of about `long_line_piece_bytes`, so that a
// frame lays out and draws only the pieces in view rather than the whole line.
inline constexpr std::size_t long_line_bytes = 8u << 10;
inline constexpr std::size_t long_line_piece_bytes = 1u << 10;

// One line of a long text: where it starts, its advance width, rows from the line's top
// that its glyph images may cover (from ink_top to ink_bottom; none when ink_top is the
// greater), its fonts' largest ascent and descent (which place its baseline), and for a
// long line, whether it was looked at for pieces yet and the pieces it could be cut in.
// Measuring needs no pieces: they are found when the text opens in a document or the line
// is first drawn, which is why they may be filled in later.
struct LongTextLine {
    std::uint32_t start = 0;
    float width = 0;
    float ink_top = 0;
    float ink_bottom = 0;
    float ascent = 0;
    float descent = 0;
    mutable bool planned = false;
    mutable LongLinePieces pieces;
};

// What measuring and drawing a long text need of it, from one shaping of every line.
struct LongText {
    std::string text;
    TextStyle style = TextStyle::Annotation;
    float size = 0;
    std::vector<LongTextLine> lines;
    double width = 0;  // as `measure_text` gives it
    double height = 0;

    std::string_view line(std::size_t index) const;
};

// Whether `text` is measured and drawn through `long_text`: at least the engine's
// `long_text_bytes` long.
bool is_long_text(const TextEngine& engine, std::string_view text);

// What `long_text` is asked for.
struct LongTextRequest {
    std::string_view text;
    TextStyle style = TextStyle::Annotation;
    double size = 0;
};

// Summarises the long texts among `requests` at once, their new lines shared among threads
// together and the long ones cut in pieces, so that many texts (a document's, as it opens)
// take what their lines take rather than each text its turn; `long_text` then finds them
// made.
void prepare_long_texts(TextEngine& engine, std::span<const LongTextRequest> requests);

// The summary of a long text in a style and size (as `layout_text` takes the size), made on
// first use and kept while the text stays in use.
const LongText& long_text(TextEngine& engine, std::string_view text, TextStyle style, double size);

// Finds the pieces of line `index` of `text` (a summary `long_text` returned) if that was
// not done yet.
void plan_line_pieces(TextEngine& engine, const LongText& text, std::size_t index);

// Recent long texts, newest first, and what shaping their lines found. A line shapes the
// same wherever it stands, so a line met again (in the same text or another) is not shaped
// again.
struct TextEngine::LongTextMemo {
    static constexpr std::size_t entry_limit = 32;
    static constexpr std::size_t byte_limit = 256u << 20;
    std::deque<LongText> entries;
    std::size_t bytes = 0;

    struct Line {
        float width = 0;
        float ink_top = 0;  // as in LongTextLine
        float ink_bottom = 0;
        float ascent = 0;
        float descent = 0;
        bool planned = false;  // as in LongTextLine
        LongLinePieces pieces;
    };
    static constexpr std::size_t line_byte_limit = 64u << 20;
    std::unordered_map<std::string, Line> lines;  // by style, size bits and text
    std::size_t line_bytes = 0;
    // The box of each glyph's image at sub-pixel position 0, by face and glyph (a height of
    // -1: not looked at yet). Its rows do not depend on the sub-pixel position; its columns
    // move by at most one.
    struct GlyphBox {
        std::int32_t top = 0;  // above the origin
        std::int32_t height = -1;
        std::int32_t left = 0;
        std::int32_t width = 0;
    };
    using GlyphRows = std::vector<std::vector<GlyphBox>>;
    GlyphRows glyph_rows;
    // Which font each face index stands for (its file, index in it and size, hashed), so
    // that glyphs shaped by different font systems can be compared.
    using FaceIds = std::vector<std::uint64_t>;
    FaceIds face_ids;

    // Shaping is most of what opening a document of long texts costs, and lines shape
    // independently: lines new to the memo are shared among threads, each shaping with
    // font systems of its own (siblings of the engine's), which give the same widths and
    // images.
    struct Helper {
        std::unique_ptr<FontSystem> fonts;
        GlyphCache glyph_cache;
        GlyphRows glyph_rows;
        FaceIds face_ids;
    };
    std::vector<Helper> helpers;
};

// What one thread shapes with: a font system, its glyph images, and the rows of the glyphs
// looked at so far. One thread at a time uses each.
struct ShapingThread {
    FontSystem& fonts;
    GlyphCache& glyph_cache;
    TextEngine::LongTextMemo::GlyphRows& glyph_rows;
    TextEngine::LongTextMemo::FaceIds& face_ids;
};

// Calls work(thread, i) for every i in [0, count): on the calling thread alone with the
// engine's fonts when the items hold fewer than the engine's `shared_shaping_bytes`, else
// on several threads, each with fonts of its own. An exception from `work` stops the rest
// and is thrown again here. Which thread handles which item is unspecified, so the result
// of an item must not depend on it (it does not for widths, glyphs and their images).
void share_shaping(TextEngine& engine, std::size_t count, std::size_t bytes,
                   const std::function<void(ShapingThread&, std::size_t)>& work);

}  // namespace qv
