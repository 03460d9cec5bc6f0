/*
 * Pins down the grammar of the number parsers and the form of the float writer. Integers take
 * ASCII digits with at most one leading sign, plus only for unsigned, and no surrounding space,
 * and they fail on overflow; the parse_digits_ and parse_canonical_ variants narrow that grammar
 * further. parse_finite_f64 reads decimal and exponent forms but refuses anything that would be
 * infinite or not a number. append_f64 writes the shortest digits positionally, and a randomised
 * check confirms that each finite double it writes reads back to the same bits.
 */
#include "core/text/numbers.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Numbers, IntegerGrammar) {
    EXPECT_EQ(parse_u32("0"), 0u);
    EXPECT_EQ(parse_u32("+7"), 7u);
    EXPECT_EQ(parse_u32("0008"), 8u);
    // 4294967295 is the largest u32; the next value, 4294967296, is in the bad list and must fail
    // rather than wrap to 0.
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(parse_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parse_i32("+2147483647"), 2147483647);
    EXPECT_EQ(parse_i32("-5"), -5);
    // Lone or doubled signs, a minus on an unsigned value, surrounding space or a carriage return,
    // hex, exponent and decimal forms, and a digit from another script all fail.
    for (const char* bad : {"", "+", "-", "++1", "-7", " 7", "7 ", "7\r", "0x10", "1e3", "1.0", "4294967296", "٣"}) {
        EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
    }
    for (const char* bad : {"18446744073709551616", "99999999999999999999999"}) {
        EXPECT_EQ(parse_u64(bad), std::nullopt) << bad;
    }
    // The i32 range is asymmetric: -2147483648 parses, but 2147483648 and -2147483649 do not.
    for (const char* bad : {"2147483648", "-2147483649", "--1", "+-1", ""})
        EXPECT_EQ(parse_i32(bad), std::nullopt) << bad;
}

// The three unsigned forms differ only in the sign and leading zeros they allow.
TEST(Numbers, UnsignedForms) {
    // Each case gives the expected results of parse_u32, parse_digits_u32 and parse_canonical_u32,
    // in that order. For example, "042" reads as 42 in the first two but fails the canonical form,
    // which allows a leading zero only in "0" itself.
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> plus_allowed, digits_only, canonical;
    };
    constexpr auto none = std::nullopt;
    // clang-format off
    const Case cases[] = {
        {"0",          0u,          0u,          0u},
        {"42",         42u,         42u,         42u},
        {"4294967295", 4294967295u, 4294967295u, 4294967295u},
        {"042",        42u,         42u,         none},
        {"00",         0u,          0u,          none},
        {"+42",        42u,         none,        none},
        {"+",          none,        none,        none},
        {"",           none,        none,        none},
        {"4294967296", none,        none,        none},
        {"-0",         none,        none,        none},
        {" 1",         none,        none,        none},
        {"1 ",         none,        none,        none},
        {"1,2",        none,        none,        none},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parse_u32(c.text), c.plus_allowed);
        EXPECT_EQ(parse_digits_u32(c.text), c.digits_only);
        EXPECT_EQ(parse_canonical_u32(c.text), c.canonical);
    }
    // The u64 digits-only form fails at the same edge, one past 18446744073709551615.
    EXPECT_EQ(parse_digits_u64("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(parse_digits_u64("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_digits_u64("+1"), std::nullopt);
}

TEST(Numbers, Switches) {
    EXPECT_EQ(parse_switch("0"), false);
    EXPECT_EQ(parse_switch("1"), true);
    // Only the single characters 0 and 1 are switches; "01", "+1" and words such as "true" are
    // refused.
    for (const char* bad : {"", "2", "01", "+1", "true", "1 "}) EXPECT_EQ(parse_switch(bad), std::nullopt) << bad;
    std::string out;
    append_switch(out, true);
    append_switch(out, false);
    EXPECT_EQ(out, "10");
}

// Underflow is not an error: "1e-400" gives 0.0 and "-1e-400" gives -0.0. Values that round to
// infinity, such as "1e400" and "1.7976931348623159e308", give nullopt, while a huge exponent on
// zero still gives zero.
TEST(Numbers, FloatGrammarAndRange) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"0", 0.0},
        {"+1.5", 1.5},
        {"-2.25", -2.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"2.5e-1", 0.25},
        {"0.1", 0.1},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.0000000000000000000000000000000000000000000000000000000000001e-300", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"0e99999999999999999999", 0.0},
        {"1e400", std::nullopt},
        {"1.7976931348623159e308", std::nullopt},
        {"10000000000000000000000000000000000000e300", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"0x1p3", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"--1", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<double> value = parse_finite_f64(c.text);
        // ASSERT stops at the first case whose presence differs, before an empty optional could be
        // dereferenced below.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (value) {
            // Bits are compared rather than values, so a 0.0 where -0.0 is expected fails.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(*c.value)) << c.text;
        }
    }
}

// Collects append_f64's output for one value into a fresh string.
std::string written(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

TEST(Numbers, WrittenFloatsArePositionalShortestAndReadBackExactly) {
    EXPECT_EQ(written(3.0), "3");
    EXPECT_EQ(written(-0.0), "-0");
    EXPECT_EQ(written(0.5), "0.5");
    EXPECT_EQ(written(-2.25), "-2.25");
    EXPECT_EQ(written(0.1), "0.1");
    // No exponent is ever written: 1e21 prints all 22 digits, and 1e-7 prints six zeros after the
    // point.
    EXPECT_EQ(written(1e21), "1000000000000000000000");
    EXPECT_EQ(written(1e-7), "0.0000001");
    // Large values keep their shortest digits, padded with zeros, not the exact binary value.
    EXPECT_EQ(written(1e23), "1" + std::string(23, '0'));
    EXPECT_EQ(written(-1.5e22), "-15" + std::string(21, '0'));
    // 123456789012345678 is not representable; the nearest double's shortest round-trip digits,
    // 12345678901234568, are padded with one zero to keep the magnitude.
    EXPECT_EQ(written(123456789012345678.0), "123456789012345680");
    EXPECT_EQ(written(std::numeric_limits<double>::max()), "17976931348623157" + std::string(292, '0'));
    // The shortest digits of denorm_min are a single 5 in the 324th decimal place, hence 323 zeros
    // after the point.
    EXPECT_EQ(written(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(written(1.25e-5), "0.0000125");
    EXPECT_EQ(written(123.456), "123.456");

    // A fixed seed keeps the 2000 random bit patterns the same on every run. Patterns that decode
    // to infinity or NaN are skipped, and the extremes are added by hand because random bits
    // rarely land on them.
    std::mt19937_64 random(12345);
    std::vector<double> values{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                               std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                               -std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 2000; ++i) {
        double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    for (double value : values) {
        std::string text = written(value);
        // An exponent letter would break the positional form; this is checked before the text is
        // read back.
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        std::optional<double> back = parse_finite_f64(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
    }
}

}  // namespace
}  // namespace qv
