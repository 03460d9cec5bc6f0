#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raster/text/text_engine.h"

namespace qv {

// Splits a text at its line feeds and, with `wrap`, breaks each line greedily at word starts
// so that it fits `width` (measured in the Annotation style at `size`); a word wider than the
// width is cut between characters. Each line comes back without its trailing white space,
// as a slice of `text`.
std::vector<std::string_view> wrap_text_lines(TextEngine& engine, std::string_view text, bool wrap, double size,
                                              double width);

// The same breaks as `wrap_text_lines` with `wrap` set, as [start, end) byte ranges of
// `text` that keep their trailing white space: the pieces of a line follow one another
// without a gap, and a line of only white space keeps all of it.
std::vector<std::pair<std::size_t, std::size_t>> wrap_text_pieces(TextEngine& engine, std::string_view text,
                                                                  double size, double width);

// The size of the text wrapped to `width`: the widest wrapped line, and the line count ×
// 1.2 × size.
std::pair<double, double> wrap_text(TextEngine& engine, std::string_view text, double size, double width);

// What `wrap_text` is asked for.
struct WrapRequest {
    std::string_view text;
    double size = 0;
    double width = 0;
};

// Wraps the texts among `requests` at once, the lines of all of them broken on several
// threads together and their pieces then measured so, so that many wrapped boxes (a
// document's, as it opens) take what their lines take rather than each box its turn;
// `wrap_text` then finds them made.
void prepare_wraps(TextEngine& engine, std::span<const WrapRequest> requests);

// Recent wrapping results. Wrapping is deterministic for a font system, so a text box that
// did not change since the last frame is answered from here without measuring anything.
struct TextEngine::WrapMemo {
    struct Entry {
        std::string text;
        std::uint64_t size_bits = 0;
        std::uint64_t width_bits = 0;
        std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset and length in `text`
        std::optional<std::pair<double, double>> measured;       // wrap_text's result
    };
    // Room for the boxes of a document of many long texts, so that a frame does not wrap
    // one of them again.
    static constexpr std::size_t entry_limit = 32;
    static constexpr std::size_t byte_limit = 64u << 20;
    std::deque<Entry> entries;  // newest first
    std::size_t bytes = 0;
};

}  // namespace qv
