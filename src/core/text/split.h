#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// The pieces of a text between the occurrences of one separator, taken in order without
// copying: n separators make n + 1 pieces, so an empty text is one empty piece. Pieces are
// taken one at a time, so a parser stops at the first bad one without splitting the rest.
//
//     for (std::string_view item : Split(line, ',')) ...
class Split {
public:
    Split(std::string_view text, char separator) : rest_(text), separator_(separator) {}

    // The next piece, or nothing once every piece has been taken.
    std::optional<std::string_view> next();
    bool done() const { return done_; }

    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(Split* split) : split_(split) { ++*this; }
        std::string_view operator*() const { return piece_; }
        Iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return split_ == nullptr; }

    private:
        Split* split_ = nullptr;
        std::string_view piece_;
    };
    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() const { return {}; }

private:
    std::string_view rest_;
    char separator_;
    bool done_ = false;
};

// The lines of a text: a line feed ends a line, and the text's final line feed opens no new
// one ("a\nb\n" and "a\nb" are the same two lines). An empty text has no line. Carriage
// returns stay in the lines: the formats differ in what they make of them.
class Lines {
public:
    explicit Lines(std::string_view text);

    std::optional<std::string_view> next() { return pieces_.next(); }
    Split::Iterator begin() { return pieces_.begin(); }
    std::default_sentinel_t end() const { return {}; }

private:
    Split pieces_;
};

// All pieces at once, for the parsers that look at them by position.
std::vector<std::string_view> split(std::string_view text, char separator);
std::vector<std::string_view> split_lines(std::string_view text);

// How many pieces `text` splits into: the occurrences of `separator` plus one. Counting
// first lets a parser refuse a hostile list before it allocates for it.
std::uint64_t piece_count(std::string_view text, char separator);

}  // namespace qv
