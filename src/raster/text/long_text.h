#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "raster/text/text_engine.h"
#include "raster/text/text_style.h"

namespace qv {

// One line of a long text: where it starts, its advance width, and rows from the line's top
// that its glyph images may cover (from ink_top to ink_bottom; none when ink_top is the
// greater).
struct LongTextLine {
    std::uint32_t start = 0;
    float width = 0;
    float ink_top = 0;
    float ink_bottom = 0;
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

// The summary of a long text in a style and size (as `layout_text` takes the size), made on
// first use and kept while the text stays in use.
const LongText& long_text(TextEngine& engine, std::string_view text, TextStyle style, double size);

// Recent long texts, newest first.
struct TextEngine::LongTextMemo {
    static constexpr std::size_t entry_limit = 32;
    static constexpr std::size_t byte_limit = 256u << 20;
    std::deque<LongText> entries;
    std::size_t bytes = 0;
};

}  // namespace qv
