#include "raster/text/wrap_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <glib.h>

#include "core/text/utf8.h"
#include "core/text/white_space.h"

namespace qv {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

float size_as_float(double size) {
    if (std::isnan(size)) return std::numeric_limits<float>::quiet_NaN();
    if (std::abs(size) > std::numeric_limits<float>::max()) return size > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(size);
}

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
// of the whole line; only where an estimate lies within `margin` of the width is the piece
// shaped on its own, so every decision equals the one a full measure of the piece gives
// while the cost stays near linear in the line's length.
class LineFitter {
public:
    LineFitter(TextEngine& engine, std::string_view line, float size, double width)
        : engine_(engine), line_(line), size_(size), width_(width) {
        const double s = shaping_size(size);
        // Measured here: kerning moves a prefix's end by at most about 0.2 em, while joining
        // scripts change a letter's form (and width) by up to about 0.7 em when the next
        // letter is cut off. The margins leave twice that room.
        margin_ = (has_joining_script(line) ? 1.5 : 0.45) * s + 0.5;
        find_fractions();
    }

    // measure(line[a, b)) ≤ width
    bool fits(std::size_t a, std::size_t b) {
        if (std::isnan(width_)) return false;
        double est = 0;
        int joins = 0;  // places where a separately measured part meets an estimated one
        std::size_t from = a, to = b;
        if (const std::size_t cut_end = fraction_end(a); cut_end != 0) {
            // A piece starting among a fraction's digits: the cut fraction is measured on its
            // own and the rest estimated.
            if (b <= cut_end) return measure(a, b) <= width_;
            est += measure_alone(a, cut_end);
            from = cut_end;
            ++joins;
        }
        if (const std::size_t cut_start = fraction_start(b); cut_start != SIZE_MAX && cut_start > from) {
            // Likewise a piece ending among them.
            est += measure_line_width(engine_, line_.substr(cut_start, b - cut_start), TextStyle::Annotation, size_);
            to = cut_start;
            ++joins;
        } else if (cut_start != SIZE_MAX) {
            return measure(a, b) <= width_;
        }
        est += estimate(from, to);
        const double margin = margin_ * (1 + joins);
        if (est <= width_ - margin) return true;
        if (est > width_ + margin) return false;
        return measure(a, b) <= width_;
    }
    // measure(line[a, b)) > width
    bool exceeds(std::size_t a, std::size_t b) {
        if (std::isnan(width_)) return false;
        return !fits(a, b);
    }

    // Whether some prefix line[a, q) with q a character end in (start, word_end] is too wide.
    bool word_exceeds(std::string_view line, std::size_t a, std::size_t start, std::size_t word_end) {
        if (std::isnan(width_)) return false;
        if (!inside_fraction(a)) {
            const double est = estimate(a, word_end);
            if (est > width_ + margin_) return true;
            if (est <= width_ - margin_ && !fraction_between(start, word_end) &&
                widest_estimate(a, start, word_end) <= width_ - margin_)
                return false;
        }
        if (exceeds(a, word_end)) return true;
        for (std::size_t q = start; q < word_end;) {
            q += decode_utf8(line, q).length;
            if (q < word_end && exceeds(a, q)) return true;
        }
        return false;
    }

private:
    // A fraction slash makes the shaper turn the digits around it into numerator and
    // denominator forms, however many there are; a piece that ends (or starts) among them
    // shapes them as plain digits. Such pieces are always measured, never estimated.
    void find_fractions() {
        std::size_t digits_from = SIZE_MAX;  // start of the run of digits just before `q`
        std::size_t skip_until = 0;
        for (std::size_t q = 0; q < line_.size();) {
            const Utf8Char c = decode_utf8(line_, q);
            if (c.code == 0x2044) {
                std::size_t end = q + c.length;
                while (end < line_.size()) {
                    const Utf8Char d = decode_utf8(line_, end);
                    if (!g_unichar_isdigit(d.code)) break;
                    end += d.length;
                }
                std::size_t from = digits_from == SIZE_MAX ? q : digits_from;
                // Real fractions are short; measuring giant digit runs piece by piece would
                // cost time quadratic in their length, so those keep the estimate.
                if (end - from > max_fraction_bytes) from = end;
                if (from < skip_until) {
                    skip_until = end;  // a chain of fractions grown too long
                } else if (from < end && !fractions_.empty() && from <= fractions_.back().second) {
                    fractions_.back().second = end;
                    if (end - fractions_.back().first > max_fraction_bytes) {
                        fractions_.pop_back();
                        skip_until = end;
                    }
                } else if (from < end) {
                    fractions_.emplace_back(from, end);
                }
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
    // The start of the fraction that offset `b` falls strictly inside, or SIZE_MAX.
    std::size_t fraction_start(std::size_t b) const {
        auto it = std::upper_bound(fractions_.begin(), fractions_.end(), b,
                                   [](std::size_t v, const Span& f) { return v < f.first + 1; });
        if (it == fractions_.begin()) return SIZE_MAX;
        --it;
        return it->first < b && b < it->second ? it->first : SIZE_MAX;
    }
    // Whether offset `b` falls strictly inside a fraction (its digits and slashes).
    bool inside_fraction(std::size_t b) const { return fraction_end(b) != 0; }
    // The end of the fraction that offset `a` falls strictly inside, or 0.
    std::size_t fraction_end(std::size_t a) const {
        auto it = std::upper_bound(fractions_.begin(), fractions_.end(), a,
                                   [](std::size_t v, const Span& f) { return v < f.first + 1; });
        if (it == fractions_.begin()) return 0;
        --it;
        return it->first < a && a < it->second ? it->second : 0;
    }
    // Whether some offset q with a < q ≤ b falls inside a fraction.
    bool fraction_between(std::size_t a, std::size_t b) const {
        auto it = std::upper_bound(fractions_.begin(), fractions_.end(), a + 1,
                                   [](std::size_t v, const Span& f) { return v < f.second; });
        for (; it != fractions_.end() && it->first < b; ++it)
            if (std::max(a, it->first) + 1 < std::min(b + 1, it->second)) return true;
        return false;
    }

    // The widest estimate of the prefixes ending inside a word; advances are rarely negative,
    // but a font may make them so.
    double widest_estimate(std::size_t a, std::size_t start, std::size_t word_end) {
        double widest = 0;
        for (std::size_t q = start; q < word_end;) {
            q += decode_utf8(line_, q).length;
            widest = std::max(widest, estimate(a, q));
        }
        return widest;
    }
    double estimate(std::size_t a, std::size_t b) {
        if (a == b) return 0;
        if (prefix_.empty()) prefix_ = prefix_advances(*engine_.font_system, line_, TextStyle::Annotation, size_);
        return prefix_[b] - prefix_[a];
    }
    double measure_alone(std::size_t a, std::size_t b) {
        if (a != alone_a_) {
            alone_a_ = a;
            alone_width_ = measure_line_width(engine_, line_.substr(a, b - a), TextStyle::Annotation, size_);
        }
        return alone_width_;
    }
    double measure(std::size_t a, std::size_t b) {
        if (a == last_a_ && b == last_b_) return last_width_;
        last_a_ = a;
        last_b_ = b;
        last_width_ = a == b ? 0.0 : measure_line_width(engine_, line_.substr(a, b - a), TextStyle::Annotation, size_);
        return last_width_;
    }

    TextEngine& engine_;
    std::string_view line_;
    float size_;
    double width_;
    double margin_;
    std::vector<double> prefix_;
    static constexpr std::size_t max_fraction_bytes = 256;
    std::vector<Span> fractions_;     // [first digit, end of the last digit) around fraction slashes
    std::size_t alone_a_ = SIZE_MAX;  // the cut fraction last measured on its own
    double alone_width_ = 0;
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
        if (fitter.word_exceeds(line, rest, q, word_end)) return candidate;
        q = word_end;
        while (q < end) {
            const Utf8Char c = decode_utf8(line, q);
            if (!is_white_space(c.code)) break;
            q += c.length;
        }
    }
    return candidate;
}

void wrap_line(TextEngine& engine, std::string_view text, std::size_t line_start, std::size_t line_end, float size,
               double width, std::vector<Span>& out) {
    std::string_view line = text.substr(line_start, line_end - line_start);
    LineFitter fitter(engine, line, size, width);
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

std::vector<Span> wrap_spans(TextEngine& engine, std::string_view text, bool wrap, double size, double width) {
    std::vector<Span> spans;
    const float s = size_as_float(size);
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (wrap) {
            wrap_line(engine, text, start, end, s, width, spans);
        } else {
            spans.emplace_back(start, trimmed_end(text, start, end) - start);
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return spans;
}

TextEngine::WrapMemo::Entry* find_memo(TextEngine& engine, std::string_view text, double size, double width) {
    auto& memo = *engine.wrap_memo;
    const auto size_bits = std::bit_cast<std::uint64_t>(size), width_bits = std::bit_cast<std::uint64_t>(width);
    for (auto& e : memo.entries)
        if (e.size_bits == size_bits && e.width_bits == width_bits && e.text == text) return &e;
    return nullptr;
}

TextEngine::WrapMemo::Entry& memo_wrap(TextEngine& engine, std::string_view text, double size, double width) {
    if (auto* e = find_memo(engine, text, size, width)) return *e;
    auto spans = wrap_spans(engine, text, true, size, width);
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
    if (!entry.measured) {
        std::string joined;
        joined.reserve(text.size() + entry.lines.size());
        for (std::size_t i = 0; i < entry.lines.size(); ++i) {
            if (i) joined += '\n';
            joined.append(text.substr(entry.lines[i].first, entry.lines[i].second));
        }
        entry.measured = measure_text(engine, joined, TextStyle::Annotation, size);
    }
    return *entry.measured;
}

}  // namespace qv
