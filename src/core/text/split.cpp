/*
 * Cuts pieces lazily: the iterator pulls them through Split::next until it yields nothing, and
 * Lines runs a Split over the text minus its final line feed.
 */
#include "core/text/split.h"

#include <algorithm>

namespace qv {

namespace {

// The empty text has no line; the one line feed that ends the text closes the last line.
Split line_pieces(std::string_view text) {
    Split pieces(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text, '\n');
    // A Split of "" still yields one empty piece; taking it here leaves none, while "\n" keeps its
    // single empty line.
    if (text.empty()) pieces.next();
    return pieces;
}

}  // namespace

std::optional<std::string_view> Split::next() {
    if (done_) return std::nullopt;
    const std::size_t at = rest_.find(separator_);
    const std::string_view piece = rest_.substr(0, at);
    // With no separator left, substr took the whole rest as the last piece; for "a," the second
    // call yields "" and the third nothing.
    if (at == std::string_view::npos) {
        done_ = true;
    } else {
        rest_.remove_prefix(at + 1);
    }
    return piece;
}

Split::Iterator& Split::Iterator::operator++() {
    if (std::optional<std::string_view> piece = split_->next()) {
        piece_ = *piece;
    } else {
        // A null split_ is what compares equal to the end sentinel.
        split_ = nullptr;
    }
    return *this;
}

Lines::Lines(std::string_view text) : pieces_(line_pieces(text)) {}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : Split(text, separator)) pieces.push_back(piece);
    return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::string_view line : Lines(text)) lines.push_back(line);
    return lines;
}

std::uint64_t piece_count(std::string_view text, char separator) {
    // Matches Split's count: "" gives 1 and "a,,b" gives 3.
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), separator)) + 1;
}

}  // namespace qv
