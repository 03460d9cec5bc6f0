#include "ui/dimension/size_expression.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

struct ExpressionCase {
    std::string text;
    std::optional<std::uint32_t> value;  // absent: refused with CropInvalid
};

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(SizeExpression, GrammarTable) {
    const std::vector<ExpressionCase> cases = {
        {"800+20", 820},
        {"1920/2", 960},
        {"(10+5)*2", 30},
        {"-(-300)", 300},
        {"1,5*4", 6},
        {"2.5*2", 5},
        {" \t12 \n+ 3\r\f", 15},
        {"10-2*3", 4},  // products bind tighter, left to right
        {"100/10/5", 2},
        {"+7", 7},
        {"2.0000000001", 2},  // within 1e-9 of a whole number
        {"4294967295", 4294967295u},
        {"1", std::nullopt},    // below 2
        {"2.5", std::nullopt},  // not whole
        {"1e3", std::nullopt},  // no exponents: trailing text
        {"10/0", std::nullopt},
        {"10/(5-5)", std::nullopt},
        {"4294967296", std::nullopt},  // 2^32
        {"3.3/1.1", std::nullopt},     // slightly below 3 in floating point
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1..2", std::nullopt},
        {".", std::nullopt},
        {"(5", std::nullopt},
        {"5)", std::nullopt},
        {"5+", std::nullopt},
        {"*5", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {std::string("5\0", 2), std::nullopt},  // a NUL is not the end of the text
        {repeat("9", 400), std::nullopt},       // over 128 bytes, refused before evaluation
        {repeat("(", 15) + "5" + repeat(")", 15), 5},
        {repeat("(", 16) + "5" + repeat(")", 16), std::nullopt},
        {repeat("-", 14) + "5", 5},                // an even number of signs
        {repeat("-", 15) + "(-5)", std::nullopt},  // sixteen levels
        {repeat("+", 15) + "5", 5},
        {repeat("+", 16) + "5", std::nullopt},
    };
    for (const ExpressionCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = evaluate_dimension(c.text);
        if (c.value) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *c.value);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), MessageId::CropInvalid);
        }
    }
}

TEST(SizeExpression, LengthLimitIsCheckedOnTheRawText) {
    std::string at_limit = "2" + std::string(127, ' ');
    EXPECT_TRUE(evaluate_dimension(at_limit).has_value());
    EXPECT_FALSE(evaluate_dimension(at_limit + " ").has_value());
}

TEST(SizeExpression, DecimalCommaIgnoresTheProcessLocale) {
    // A locale whose decimal point is a comma must not change how "2.5*2" reads.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_EQ(evaluate_dimension("2.5*2"), 5u);
    EXPECT_EQ(evaluate_dimension("2,5*2"), 5u);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SizeExpression, CursorStopsAfterTheSum) {
    ExpressionCursor cursor{"3*4 )", 0};
    auto value = parse_sum(cursor, 0);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 12.0);
    EXPECT_EQ(cursor.text.substr(cursor.at), ")");
}

}  // namespace
}  // namespace qv
