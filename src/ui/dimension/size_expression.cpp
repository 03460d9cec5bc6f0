/*
 * Evaluates the arithmetic typed into a dimension field by recursive descent: a sum is built from
 * products, a product from factors, and a factor is a signed factor, a parenthesised sum or a
 * number. All parsers share one cursor, which moves forward only, and each reads where the
 * previous one stopped. Errors travel up unchanged as the unexpected side of std::expected. Only
 * evaluate_dimension checks that the whole text was used and that the value is a usable size.
 */
#include "ui/dimension/size_expression.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void skip_blanks(ExpressionCursor& cursor) {
    while (cursor.at < cursor.text.size() && is_blank(cursor.text[cursor.at])) ++cursor.at;
}

// The next byte after blanks, or 0 at the end.
char peek(ExpressionCursor& cursor) {
    // Moves the cursor past the blanks as well, so callers can step over the returned byte with a
    // plain increment.
    skip_blanks(cursor);
    return cursor.at < cursor.text.size() ? cursor.text[cursor.at] : '\0';
}

std::unexpected<MessageId> invalid() { return std::unexpected(MessageId::CropInvalid); }

std::expected<double, MessageId> parse_number(ExpressionCursor& cursor) {
    const std::size_t start = cursor.at;
    std::string run;
    while (cursor.at < cursor.text.size()) {
        const char c = cursor.text[cursor.at];
        // Parsing starts right after the blanks that peek skipped, and a number ends at the first
        // byte that is not a digit, point or comma.
        if (!((c >= '0' && c <= '9') || c == '.' || c == ',')) break;
        run += c == ',' ? '.' : c;
        ++cursor.at;
    }
    // No digits at all, including the end of the text, is refused, e.g. "5+" or "*3".
    if (cursor.at == start) return invalid();
    double value = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    // from_chars must use the whole run, so a run with two points such as "1.2.3" is refused.
    if (ec != std::errc{} || end != run.data() + run.size()) return invalid();
    return value;
}

}  // namespace

std::expected<double, MessageId> parse_sum(ExpressionCursor& cursor, int depth) {
    auto value = parse_product(cursor, depth);
    if (!value) return value;
    // Operators are applied left to right, so "10-2-3" gives 5.
    while (true) {
        const char op = peek(cursor);
        if (op != '+' && op != '-') return value;
        ++cursor.at;
        auto rhs = parse_product(cursor, depth);
        if (!rhs) return rhs;
        *value = op == '+' ? *value + *rhs : *value - *rhs;
    }
}

std::expected<double, MessageId> parse_product(ExpressionCursor& cursor, int depth) {
    auto value = parse_factor(cursor, depth);
    if (!value) return value;
    while (true) {
        const char op = peek(cursor);
        if (op != '*' && op != '/') return value;
        ++cursor.at;
        auto rhs = parse_factor(cursor, depth);
        if (!rhs) return rhs;
        if (op == '/') {
            // A zero divisor is refused, e.g. "4/(2-2)".
            if (*rhs == 0) return invalid();
            *value /= *rhs;
        } else {
            *value *= *rhs;
        }
    }
}

std::expected<double, MessageId> parse_factor(ExpressionCursor& cursor, int depth) {
    const char c = peek(cursor);
    if (c == '+' || c == '-' || c == '(') {
        // Depth counts only signs and parentheses, so "((1))" reaches depth 2 and a sixteenth
        // nested level is refused.
        if (depth + 1 > expression_depth_limit) return invalid();
        ++cursor.at;
        if (c == '(') {
            auto inner = parse_sum(cursor, depth + 1);
            if (!inner) return inner;
            if (peek(cursor) != ')') return invalid();
            ++cursor.at;
            return inner;
        }
        auto inner = parse_factor(cursor, depth + 1);
        if (!inner) return inner;
        return c == '-' ? -*inner : *inner;
    }
    return parse_number(cursor);
}

std::expected<std::uint32_t, MessageId> evaluate_dimension(std::string_view text) {
    if (text.size() > expression_max_bytes) return invalid();
    ExpressionCursor cursor{text, 0};
    auto value = parse_sum(cursor, 0);
    if (!value) return std::unexpected(value.error());
    skip_blanks(cursor);
    // Leftover text is refused, e.g. "100 200" stops after 100.
    if (cursor.at != text.size()) return invalid();
    const double v = *value;
    if (!std::isfinite(v) || v < 2 || v > 4294967295.0) return invalid();
    // A fractional value such as "7/2" = 3.5 is refused, while "(0.1+0.2)*10", which comes out a
    // tiny fraction above 3, passes and rounds to 3.
    if (v - std::trunc(v) > 1e-9) return invalid();
    return static_cast<std::uint32_t>(std::nearbyint(v));
}

}  // namespace qv
