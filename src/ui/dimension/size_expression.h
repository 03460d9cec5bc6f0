#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "text/message_id.h"

namespace qv {

// Where the evaluation stands in the text of a dimension field.
struct ExpressionCursor {
    std::string_view text;
    std::size_t at = 0;
};

// Unary signs and parentheses nest at most this deep.
inline constexpr int expression_depth_limit = 15;
// A field text longer than this is refused before it is evaluated.
inline constexpr std::size_t expression_max_bytes = 128;

// sum := product (("+" | "-") product)*
std::expected<double, MessageId> parse_sum(ExpressionCursor& cursor, int depth);
// product := factor (("*" | "/") factor)*; dividing by zero is refused
std::expected<double, MessageId> parse_product(ExpressionCursor& cursor, int depth);
// factor := "+" factor | "-" factor | "(" sum ")" | number; a number is a run of digits,
// points and commas (a comma is a decimal point), read without the locale
std::expected<double, MessageId> parse_factor(ExpressionCursor& cursor, int depth);

// A field's text as a size in whole pixels: the whole text is one expression whose value
// is whole (within 1e-9) and lies in 2..2^32 − 1; anything else is `CropInvalid`.
std::expected<std::uint32_t, MessageId> evaluate_dimension(std::string_view text);

}  // namespace qv
