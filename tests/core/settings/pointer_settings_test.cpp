/*
 * Tests the single comma-separated pointer settings line: its default text, reading of 19-, 20-
 * and 24-item lines, older spellings that are written back in current form, per-item range checks
 * and the canonical decimal reader. Most cases start from default_line and change one item through
 * with_item, so a refusal can only come from that item. Every refusal carries the same "Invalid
 * pointer settings" text.
 */
#include "core/settings/pointer_settings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Twenty-four items, indexed 0 to 23 in the tests below; item 19 is the first one that a 19-item
// line lacks.
constexpr std::string_view default_line = "1,48,100,2,0,0,1,0,ed4f5c,409cff,0,1,-,0,240,60,0,-,0,0,240,2,-,0";

// Keeps empty items: "a,,b" gives three, "" gives one empty item, and a trailing comma adds an
// empty last item. When no comma is left, comma - start wraps to a huge count, which substr clamps
// to the rest of the line.
std::vector<std::string> settings_fields(std::string_view line) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        items.emplace_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) return items;
        start = comma + 1;
    }
}

std::string join(const std::vector<std::string>& items, std::size_t count) {
    std::string line;
    // count must not exceed items.size(); join(items, 19) keeps items 0 to 18.
    for (std::size_t i = 0; i < count; ++i) line += (i ? "," : "") + items[i];
    return line;
}

// The default line with one item replaced.
std::string with_item(std::size_t index, std::string value) {
    auto items = settings_fields(default_line);
    items[index] = std::move(value);
    return join(items, items.size());
}

TEST(PointerSettings, DefaultsRenderAsTheDefaultLineAndReadBack) {
    EXPECT_EQ(format_pointer_settings(PointerSettings{}), default_line);
    auto parsed = parse_pointer_settings(default_line);
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(*parsed, PointerSettings{});
}

TEST(PointerSettings, ShorterLinesOfOlderFilesTakeDefaultsForTheMissingItems) {
    // Every item of the long line differs from its default, so a default can only come
    // from the line being short.
    const std::string full = "2,50,90,3,1,4,2,3,aabbcc,ddeeff,2,0,3:65,3,300,45,1,4:9,1,10,300,4,2:70,1";
    auto items = settings_fields(full);

    auto long_form = parse_pointer_settings(full);
    ASSERT_TRUE(long_form);
    EXPECT_EQ(long_form->item_19, 10u);
    EXPECT_EQ(long_form->magnifier_size, 300u);
    EXPECT_EQ(long_form->magnifier_zoom, 4u);
    EXPECT_EQ(long_form->item_22, (Shortcut{2, 70}));
    EXPECT_EQ(long_form->item_23, 1);

    // A 19-item line takes defaults for items 19 and later. The 20-item line below keeps item 19
    // but still takes defaults for items 20 to 23.
    auto nineteen = parse_pointer_settings(join(items, 19));
    ASSERT_TRUE(nineteen);
    PointerSettings expected = *long_form;
    expected.item_19 = 0;
    expected.magnifier_size = 240;
    expected.magnifier_zoom = 2;
    expected.item_22.reset();
    expected.item_23 = 0;
    EXPECT_EQ(*nineteen, expected);

    auto twenty = parse_pointer_settings(join(items, 20));
    ASSERT_TRUE(twenty);
    expected.item_19 = 10;
    EXPECT_EQ(*twenty, expected);
}

TEST(PointerSettings, ReadValuesRoundTripThroughTheWriter) {
    for (std::string line :
         {std::string(default_line),
          std::string("3,24,10,12,1,4,2,3,AbCdEf,000000,1,2,15:254,3,600,90,1,0:1,0,100,480,8,3:65,1"),
          std::string("0,160,100,1,0,0,0,0,ffffff,123456,0,0,-,0,60,20,0,-,1")}) {
        auto parsed = parse_pointer_settings(line);
        ASSERT_TRUE(parsed) << line;
        auto again = parse_pointer_settings(format_pointer_settings(*parsed));
        ASSERT_TRUE(again) << format_pointer_settings(*parsed);
        EXPECT_EQ(*again, *parsed) << line;
    }
}

TEST(PointerSettings, OlderSpellingsAreReadAndWrittenInTheCurrentForm) {
    // Item 0 holding 4 means 1; item 18 is checked but never kept.
    auto four = parse_pointer_settings(with_item(0, "4"));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->item_0, 1);
    EXPECT_EQ(format_pointer_settings(*four), default_line);

    auto eighteen = parse_pointer_settings(with_item(18, "1"));
    ASSERT_TRUE(eighteen);
    EXPECT_EQ(format_pointer_settings(*eighteen), default_line);

    // Upper-case colours come back in lower case.
    auto upper = parse_pointer_settings(with_item(9, "409CFF"));
    ASSERT_TRUE(upper);
    EXPECT_EQ(format_pointer_settings(*upper), default_line);
}

TEST(PointerSettings, ChoicesPastTheirRangeAreWrittenAsTheLastChoice) {
    PointerSettings p;
    // The writer caps these items: 7 and 200 both come out as 2, and 2 stays 2.
    p.item_6 = 7;
    p.item_10 = 200;
    p.item_11 = 2;
    auto items = settings_fields(format_pointer_settings(p));
    EXPECT_EQ(items[6], "2");
    EXPECT_EQ(items[10], "2");
    EXPECT_EQ(items[11], "2");
}

struct ItemCase {
    std::size_t index;
    std::string value;
    bool accepted;
};

TEST(PointerSettings, ItemsAreCheckedByTheirKind) {
    // Each case replaces one item of default_line. For example, item 1 accepts 24 to 160 written
    // without leading zeros, signs or spaces. Item 12 takes modifier:key with modifiers up to 15
    // and keys 1 to 254.
    const ItemCase cases[] = {
        {0, "3", true},      {0, "5", false},      {0, "04", false},      {0, "", false},
        {1, "24", true},     {1, "160", true},     {1, "23", false},      {1, "161", false},
        {1, "048", false},   {1, "+48", false},    {1, " 48", false},     {1, "4294967344", false},
        {4, "1", true},      {4, "2", false},      {5, "4", true},        {5, "5", false},
        {8, "A0b1C2", true}, {8, "a0b1c", false},  {8, "a0b1c2d", false}, {8, "g00000", false},
        {12, "3:65", true},  {12, "15:254", true}, {12, "0:1", true},     {12, "16:65", false},
        {12, "3:0", false},  {12, "3:255", false}, {12, ":65", false},    {12, "3:", false},
        {12, "x", false},    {12, "3", false},     {12, "03:65", false},  {12, "3:65:1", false},
        {12, "", false},     {14, "60", true},     {14, "601", false},    {15, "19", false},
        {16, "1", true},     {16, "2", false},     {16, "00", false},     {17, "-", true},
        {17, "+", false},    {18, "0", true},      {18, "2", false},      {18, "", false},
        {19, "100", true},   {19, "101", false},   {20, "120", true},     {20, "481", false},
        {21, "8", true},     {21, "1", false},     {22, "8:1", true},     {23, "0", true},
        {23, "2", false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_pointer_settings(with_item(c.index, c.value));
        EXPECT_EQ(parsed.has_value(), c.accepted) << "item " << c.index << " = \"" << c.value << "\"";
        if (!parsed) {
            EXPECT_EQ(parsed.error().display(), "Invalid pointer settings");
        }
    }
}

TEST(PointerSettings, OnlyNineteenTwentyOrTwentyFourItemsAreAccepted) {
    auto items = settings_fields(default_line);
    // Only 19, 20 and 24 items are accepted, and every count here lies outside them.
    for (std::size_t count : {0u, 1u, 18u, 21u, 22u, 23u}) {
        EXPECT_FALSE(parse_pointer_settings(join(items, count))) << count << " items";
    }
    EXPECT_FALSE(parse_pointer_settings(""));
    // A trailing comma adds one more, empty item, making 25 items, which is not an accepted count.
    EXPECT_FALSE(parse_pointer_settings(std::string(default_line) + ","));  // a 25th, empty item
    // Twenty items is an accepted count, so this refusal comes from the empty item 19 itself.
    EXPECT_FALSE(parse_pointer_settings(join(items, 19) + ","));
}

TEST(PointerSettings, RangedNumbersAreCanonicalDecimals) {
    struct Case {
        std::string_view text;
        std::uint32_t low, high;
        std::optional<std::uint32_t> value;
    };
    // Bounds are inclusive and each number has only one accepted spelling. "10" passes for 0 to
    // 10, while "00", "+1" and "1 " do not. 4294967296 does not fit in 32 bits and is refused
    // rather than wrapping.
    const Case cases[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"11", 0, 10, std::nullopt},
        {"00", 0, 10, std::nullopt},
        {"+1", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"1 ", 0, 10, std::nullopt},
        {"", 0, 10, std::nullopt},
        {"4294967295", 0, 4294967295u, 4294967295u},
        {"4294967296", 0, 4294967295u, std::nullopt},
        {"5", 6, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = parse_ranged_u32(c.text, c.low, c.high);
        if (c.value) {
            ASSERT_TRUE(value) << c.text;
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value) << c.text;
            EXPECT_EQ(value.error().display(), "Invalid pointer settings");
        }
    }
}

}  // namespace
}  // namespace qv
