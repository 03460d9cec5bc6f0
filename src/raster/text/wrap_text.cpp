#include "raster/text/wrap_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <glib.h>

#include "core/text/shaped_line_key.h"
#include "core/text/utf8.h"
#include "core/text/white_space.h"
#include "raster/text/long_text.h"
#include "raster/text/shaped_line.h"

namespace qv {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

// The slice of `line` from `from` up to `to` with trailing white space dropped, as an end.
std::size_t trimmed_end(std::string_view line, std::size_t from, std::size_t to) {
    return from + trim_trailing_white_space(line.substr(from, to - from)).size();
}

// Arabic, Syriac, N'Ko and Mongolian letters take other forms next to their neighbours.
bool has_joining_script(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const Utf8Char c = decode_utf8(line, i);
        i += c.length;
        const char32_t u = c.code;
        if ((u >= 0x0600 && u <= 0x08FF) || (u >= 0x1800 && u <= 0x18AF) || (u >= 0xFB50 && u <= 0xFDFF) ||
            (u >= 0xFE70 && u <= 0xFEFF) || (u >= 0x10D00 && u <= 0x10D3F) || (u >= 0x1E900 && u <= 0x1E95F))
            return true;
    }
    return false;
}

// Decides whether pieces of one line fit the width. Widths are estimated from one shaping
// of the whole line, which gives exact sums only between places where the line can be cut
// without changing how either side shapes: never inside a cluster of several characters
// or a character with its marks (a vowel sign, a tone mark, a conjunct, a ligature cut off
// shapes on its own, often with a dotted circle) nor among the digits around a fraction
// slash. Those "tied" spans are measured on their own where a piece starts or ends inside
// one. What remains between clean cuts is kerning and joining across the cut, bounded by
// `margin`; only where an estimate lies within it of the width is the whole piece
// measured. So every decision equals the one a full measure of the piece gives, at a cost
// near linear in the line.
class LineFitter {
public:
    LineFitter(FontSystem& fonts, std::string_view line, float size, double width)
        : fonts_(fonts), line_(line), size_(size), width_(width) {
        const double s = shaping_size(size);
        // Measured here: kerning moves a prefix's end by at most about 0.2 em, while joining
        // scripts change a letter's form (and width) by up to about 0.7 em when the next
        // letter is cut off. The margins leave twice that room.
        margin_ = (has_joining_script(line) ? 1.5 : 0.45) * s + 0.5;
    }

    // measure(line[a, b)) ≤ width
    bool fits(std::size_t a, std::size_t b) {
        if (std::isnan(width_)) return false;
        shape();
        return fits(a, tied_around(a), b, tied_around(b));
    }
    // measure(line[a, b)) > width
    bool exceeds(std::size_t a, std::size_t b) {
        if (std::isnan(width_)) return false;
        return !fits(a, b);
    }

    // Whether some prefix line[a, q) with q a character end in (start, word_end] is too wide.
    bool word_exceeds(std::size_t a, std::size_t start, std::size_t word_end) {
        if (std::isnan(width_)) return false;
        shape();
        const Span* head = tied_around(a);
        // A word whose end is too wide stops the scan without measuring its inside.
        if (!fits(a, head, word_end, tied_around(word_end))) return true;
        // The ends walk forward through the tied spans.
        auto tied = std::upper_bound(tied_.begin(), tied_.end(), start,
                                     [](std::size_t v, const Span& t) { return v < t.second; });
        for (std::size_t q = start; q < word_end;) {
            q += decode_utf8(line_, q).length;
            while (tied != tied_.end() && tied->second <= q) ++tied;
            const Span* tail = tied != tied_.end() && tied->first < q ? &*tied : nullptr;
            if (!fits(a, head, q, tail)) return true;
        }
        return false;
    }

private:
    struct Estimate {
        double width = 0;
        int joins = 0;       // places where a part measured alone meets an estimated one
        bool exact = false;  // measured as a whole: no margin needed
    };

    // With `head` and `tail` the tied spans that a and b fall inside (or null).
    bool fits(std::size_t a, const Span* head, std::size_t b, const Span* tail) {
        const Estimate e = estimate(a, head, b, tail);
        if (e.exact) return e.width <= width_;
        const double margin = margin_ * (1 + e.joins);
        if (e.width <= width_ - margin) return true;
        if (e.width > width_ + margin) return false;
        return measure(a, b) <= width_;
    }

    Estimate estimate(std::size_t a, const Span* head, std::size_t b, const Span* tail) {
        if (a == b) return {0, 0, true};
        if ((head && b <= head->second) || (tail && a >= tail->first)) return {measure(a, b), 0, true};
        Estimate e;
        std::size_t from = a, to = b;
        if (head) {
            e.width += measure_alone(a, head->second);
            from = head->second;
            ++e.joins;
        }
        if (tail) {
            e.width += measure_alone(tail->first, b);
            to = tail->first;
            ++e.joins;
        }
        e.width += prefix_[to] - prefix_[from];
        return e;
    }

    // The tied span that offset `q` falls strictly inside, or null.
    const Span* tied_around(std::size_t q) const {
        auto it =
            std::upper_bound(tied_.begin(), tied_.end(), q, [](std::size_t v, const Span& t) { return v < t.second; });
        return it != tied_.end() && it->first < q ? &*it : nullptr;
    }

    // One shaping of the whole line: the estimates, and the spans it must not be cut in.
    void shape() {
        if (shaped_) return;
        shaped_ = true;
        std::vector<Span> spans;
        prefix_ = prefix_advances(fonts_, line_, TextStyle::Annotation, size_, &spans);
        add_graphemes(spans);
        add_fractions(spans);
        std::sort(spans.begin(), spans.end());
        for (const Span& span : spans) {
            if (!tied_.empty() && span.first < tied_.back().second)
                tied_.back().second = std::max(tied_.back().second, span.second);
            else
                tied_.push_back(span);
        }
        // Natural clusters and fractions are a few characters long. Measuring every cut
        // inside a giant one (a base under thousands of marks) would cost time quadratic in
        // its length, so such runs keep the estimate.
        std::erase_if(tied_, [](const Span& t) { return t.second - t.first > max_tied_bytes; });
    }

    // The shaper keeps characters that it draws with glyphs of their own in clusters of their
    // own, yet a vowel sign, a tone mark or a joiner cut off from its base shapes alone (on
    // a dotted circle), and a consonant cut off after a virama loses its conjunct form. So
    // characters are tied across those places too: before a mark or Thai and Lao AM,
    // around a joiner, after a virama.
    void add_graphemes(std::vector<Span>& spans) const {
        std::size_t run = 0;    // start of the run of tied characters that `q` may join
        bool run_tied = false;  // whether the run holds more than one character
        char32_t previous = 0;
        for (std::size_t q = 0; q < line_.size();) {
            Utf8Char c{static_cast<unsigned char>(line_[q]), 1};
            // Nothing below the combining marks ties.
            const bool ascii = previous < 0x300 && c.code < 0x80;
            if (!ascii) c = decode_utf8(line_, q);
            const char32_t u = c.code;
            const bool tied = !ascii && q > 0 &&
                              (g_unichar_ismark(u) || u == 0x0E33 || u == 0x0EB3 || u == 0x200C || u == 0x200D ||
                               previous == 0x200C || previous == 0x200D || (u >= 0x1F3FB && u <= 0x1F3FF) ||
                               g_unichar_combining_class(previous) == 9);
            if (tied) {
                run_tied = true;
            } else {
                if (run_tied) spans.emplace_back(run, q);
                run = q;
                run_tied = false;
            }
            previous = u;
            q += c.length;
        }
        if (run_tied) spans.emplace_back(run, line_.size());
    }

    // A fraction slash makes the shaper turn the digits around it into numerator and
    // denominator forms, however many there are; a piece that ends (or starts) among them
    // shapes them as plain digits.
    void add_fractions(std::vector<Span>& spans) const {
        std::size_t digits_from = SIZE_MAX;  // start of the run of digits just before `q`
        for (std::size_t q = 0; q < line_.size();) {
            const Utf8Char c = decode_utf8(line_, q);
            if (c.code == 0x2044) {
                std::size_t end = q + c.length;
                while (end < line_.size()) {
                    const Utf8Char d = decode_utf8(line_, end);
                    if (!g_unichar_isdigit(d.code)) break;
                    end += d.length;
                }
                spans.emplace_back(digits_from == SIZE_MAX ? q : digits_from, end);
                digits_from = SIZE_MAX;
                q += c.length;
                continue;
            }
            if (!g_unichar_isdigit(c.code))
                digits_from = SIZE_MAX;
            else if (digits_from == SIZE_MAX)
                digits_from = q;
            q += c.length;
        }
    }

    // Parts of tied spans recur (the same syllable, the same ligature), so they are
    // remembered by their text.
    double measure_alone(std::size_t a, std::size_t b) {
        const std::string_view part = line_.substr(a, b - a);
        auto [it, added] = alone_.try_emplace(part, 0.0);
        if (added) it->second = width_alone(part);
        return it->second;
    }
    double measure(std::size_t a, std::size_t b) {
        if (a == last_a_ && b == last_b_) return last_width_;
        last_a_ = a;
        last_b_ = b;
        last_width_ = a == b ? 0.0 : width_alone(line_.substr(a, b - a));
        return last_width_;
    }
    // As measure_line_width gives it.
    double width_alone(std::string_view part) {
        const float w = shape_line(fonts_, part, TextStyle::Annotation, size_).width;
        return std::isnan(w) ? 0.0 : static_cast<double>(w);
    }

    FontSystem& fonts_;
    std::string_view line_;
    float size_;
    double width_;
    double margin_;
    bool shaped_ = false;
    std::vector<double> prefix_;
    static constexpr std::size_t max_tied_bytes = 256;
    std::vector<Span> tied_;  // sorted, disjoint
    std::unordered_map<std::string_view, double> alone_;
    std::size_t last_a_ = SIZE_MAX, last_b_ = SIZE_MAX;
    double last_width_ = 0;
};

// The greedy scan over the first word of a piece and the white space after it, character
// by character: where it stops matters when no later word start is reached (a word longer
// than the width is cut at its last fitting character). Returns where the scan stopped:
// the start of the second word, or `end` when it stopped (or ran out) earlier.
std::size_t scan_first_word(std::string_view line, LineFitter& fitter, std::size_t rest, std::size_t end,
                            std::optional<std::size_t>& fit_end) {
    bool in_space = false;
    std::size_t last_word_end = rest;  // end of the scanned prefix without trailing space
    for (std::size_t q = rest; q < end;) {
        const Utf8Char c = decode_utf8(line, q);
        const bool space = is_white_space(c.code);
        if (in_space && !space) return q;
        in_space = space;
        q += c.length;
        if (!space) last_word_end = q;
        if (fitter.exceeds(rest, last_word_end)) return end;
        fit_end = q;
    }
    return end;
}

// Past the first word the scan can only end at a word start: the last one it reaches. So
// each later word is decided as a whole: the scan stops inside it when any prefix ending
// in it is too wide. A word whose every prefix clearly fits fits, one whose end clearly
// does not stops the scan somewhere inside it, and only a word ending near the width is
// measured, character by character if its end fits.
std::size_t scan_words(std::string_view line, LineFitter& fitter, std::size_t rest, std::size_t q, std::size_t end) {
    std::size_t candidate = q;
    while (q < end) {
        candidate = q;
        std::size_t word_end = q;
        while (word_end < end) {
            const Utf8Char c = decode_utf8(line, word_end);
            if (is_white_space(c.code)) break;
            word_end += c.length;
        }
        if (fitter.word_exceeds(rest, q, word_end)) return candidate;
        q = word_end;
        while (q < end) {
            const Utf8Char c = decode_utf8(line, q);
            if (!is_white_space(c.code)) break;
            q += c.length;
        }
    }
    return candidate;
}

void wrap_line(FontSystem& fonts, std::string_view text, std::size_t line_start, std::size_t line_end, float size,
               double width, std::vector<Span>& out) {
    std::string_view line = text.substr(line_start, line_end - line_start);
    LineFitter fitter(fonts, line, size, width);
    const std::size_t end = line.size();
    std::size_t rest = 0;
    while (true) {
        const std::size_t t_end = trimmed_end(line, rest, end);
        const bool single = t_end > rest && rest + decode_utf8(line, rest).length == t_end;
        if (t_end == rest || single || fitter.fits(rest, t_end)) {
            out.emplace_back(line_start + rest, t_end - rest);
            return;
        }
        std::optional<std::size_t> candidate, fit_end;
        const std::size_t q = scan_first_word(line, fitter, rest, end, fit_end);
        if (q < end) candidate = scan_words(line, fitter, rest, q, end);
        std::size_t piece_end = candidate ? *candidate : fit_end ? *fit_end : rest + decode_utf8(line, rest).length;
        out.emplace_back(line_start + rest, trimmed_end(line, rest, piece_end) - rest);
        rest = piece_end;
    }
}

std::vector<Span> line_spans(std::string_view text) {
    std::vector<Span> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(start, end);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// The wrapped pieces of each text of `requests`. Lines break independently of each other
// and the same wherever they stand: each distinct line (of a size and width) is broken
// once, those of long texts on several threads, and its pieces kept apart until they are
// put in order.
std::vector<std::vector<Span>> wrap_many(TextEngine& engine, std::span<const WrapRequest> requests) {
    struct Line {
        std::size_t request;
        Span span;
        std::size_t first;  // the first line of the same text, size and width
    };
    std::vector<Line> lines;
    std::vector<std::size_t> distinct;
    std::size_t distinct_bytes = 0;
    std::unordered_map<ShapedLineKey, std::size_t, ShapedLineKeyHash> seen;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        const WrapRequest& request = requests[r];
        for (const Span& span : line_spans(request.text)) {
            const ShapedLineKey key(request.size, request.width,
                                    request.text.substr(span.first, span.second - span.first));
            const auto [at, added] = seen.try_emplace(key, lines.size());
            if (added) {
                distinct.push_back(lines.size());
                distinct_bytes += span.second - span.first;
            }
            lines.push_back({r, span, at->second});
        }
    }
    std::vector<std::vector<Span>> pieces(lines.size());
    share_shaping(engine, distinct.size(), distinct_bytes, [&](ShapingThread& thread, std::size_t k) {
        const Line& line = lines[distinct[k]];
        const WrapRequest& request = requests[line.request];
        wrap_line(thread.fonts, request.text, line.span.first, line.span.second, layout_size(request.size),
                  request.width, pieces[distinct[k]]);
    });
    std::vector<std::vector<Span>> out(requests.size());
    for (const Line& line : lines) {
        const Line& first = lines[line.first];
        for (const auto& [at, length] : pieces[line.first])
            out[line.request].emplace_back(at - first.span.first + line.span.first, length);
    }
    return out;
}

std::vector<Span> wrap_spans(TextEngine& engine, std::string_view text, bool wrap, double size, double width) {
    if (wrap) {
        const WrapRequest one{text, size, width};
        return std::move(wrap_many(engine, {&one, 1}).front());
    }
    std::vector<Span> spans;
    for (auto [start, end] : line_spans(text)) spans.emplace_back(start, trimmed_end(text, start, end) - start);
    return spans;
}

TextEngine::WrapMemo::Entry* find_memo(TextEngine& engine, std::string_view text, double size, double width) {
    auto& memo = *engine.wrap_memo;
    const auto size_bits = std::bit_cast<std::uint64_t>(size), width_bits = std::bit_cast<std::uint64_t>(width);
    for (auto& e : memo.entries)
        if (e.size_bits == size_bits && e.width_bits == width_bits && e.text == text) return &e;
    return nullptr;
}

TextEngine::WrapMemo::Entry& remember_wrap(TextEngine& engine, std::string_view text, double size, double width,
                                           std::vector<Span> spans) {
    auto& memo = *engine.wrap_memo;
    while (!memo.entries.empty() &&
           (memo.entries.size() >= memo.entry_limit || memo.bytes + text.size() > memo.byte_limit)) {
        memo.bytes -= memo.entries.back().text.size();
        memo.entries.pop_back();
    }
    memo.entries.push_front({std::string(text), std::bit_cast<std::uint64_t>(size), std::bit_cast<std::uint64_t>(width),
                             std::move(spans), std::nullopt});
    memo.bytes += text.size();
    return memo.entries.front();
}

TextEngine::WrapMemo::Entry& memo_wrap(TextEngine& engine, std::string_view text, double size, double width) {
    if (auto* e = find_memo(engine, text, size, width)) return *e;
    return remember_wrap(engine, text, size, width, wrap_spans(engine, text, true, size, width));
}

// The text of a wrapped entry's lines joined by line feeds, which `wrap_text` measures.
std::string joined_lines(std::string_view text, const TextEngine::WrapMemo::Entry& entry) {
    std::string joined;
    joined.reserve(text.size() + entry.lines.size());
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
        if (i) joined += '\n';
        joined.append(text.substr(entry.lines[i].first, entry.lines[i].second));
    }
    return joined;
}

}  // namespace

std::vector<std::string_view> wrap_text_lines(TextEngine& engine, std::string_view text, bool wrap, double size,
                                              double width) {
    std::vector<std::string_view> lines;
    if (!wrap) {
        for (auto [at, len] : wrap_spans(engine, text, false, size, width)) lines.push_back(text.substr(at, len));
        return lines;
    }
    const auto& entry = memo_wrap(engine, text, size, width);
    lines.reserve(entry.lines.size());
    for (auto [at, len] : entry.lines) lines.push_back(text.substr(at, len));
    return lines;
}

std::vector<std::pair<std::size_t, std::size_t>> wrap_text_pieces(TextEngine& engine, std::string_view text,
                                                                  double size, double width) {
    const auto& entry = memo_wrap(engine, text, size, width);
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    pieces.reserve(entry.lines.size());
    // Pieces of one line are cut where the next piece starts; the last piece of a line runs
    // to its line feed (which no piece contains) or to the end of the text.
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
        const std::size_t start = entry.lines[i].first;
        std::size_t end = text.size();
        if (i + 1 < entry.lines.size()) {
            const std::size_t next = entry.lines[i + 1].first;
            end = next > 0 && text[next - 1] == '\n' ? next - 1 : next;
        }
        pieces.emplace_back(start, end);
    }
    return pieces;
}

std::pair<double, double> wrap_text(TextEngine& engine, std::string_view text, double size, double width) {
    auto& entry = memo_wrap(engine, text, size, width);
    if (!entry.measured) entry.measured = measure_text(engine, joined_lines(text, entry), TextStyle::Annotation, size);
    return *entry.measured;
}

void prepare_wraps(TextEngine& engine, std::span<const WrapRequest> requests) {
    std::vector<WrapRequest> missing;
    for (const WrapRequest& request : requests) {
        if (find_memo(engine, request.text, request.size, request.width)) continue;
        const bool again = std::any_of(missing.begin(), missing.end(), [&](const WrapRequest& m) {
            return std::bit_cast<std::uint64_t>(m.size) == std::bit_cast<std::uint64_t>(request.size) &&
                   std::bit_cast<std::uint64_t>(m.width) == std::bit_cast<std::uint64_t>(request.width) &&
                   m.text == request.text;
        });
        if (!again) missing.push_back(request);
    }
    std::vector<std::vector<Span>> spans = wrap_many(engine, missing);
    // The wrapped lines of all of them are then measured together too.
    std::vector<std::string> joined;
    std::vector<LongTextRequest> measures;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const auto& entry =
            remember_wrap(engine, missing[i].text, missing[i].size, missing[i].width, std::move(spans[i]));
        joined.push_back(joined_lines(missing[i].text, entry));
    }
    for (std::size_t i = 0; i < missing.size(); ++i)
        measures.push_back({joined[i], TextStyle::Annotation, missing[i].size});
    prepare_long_texts(engine, measures);
}

}  // namespace qv
