/*
 * Tests how key events become virtual key codes and how wheel input becomes signed units and then
 * whole notches. `virtual_key_code` is checked case by case: digits go by the physical key,
 * letters by what the layout types, and a Latin fallback letter is used only when the layout types
 * none. Wheel tests feed `wheel_units` output into `add_wheel_units`, which keeps a caller-owned
 * remainder between calls. The blur fingerprint test checks that changing one field of a job
 * changes its fingerprint.
 */
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/virtual_key.h"

namespace qv {
namespace {

using shell::LogicalKey;
using shell::NamedKey;
using shell::PhysicalKey;

// An empty `code` means the key is expected to get no virtual code; `name` becomes the test's name
// suffix.
struct KeyCase {
    const char* name;
    std::uint32_t physical;
    LogicalKey logical;
    std::optional<std::uint32_t> code;
};

class VirtualKey : public testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKey, MapsTheKey) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(virtual_key_code(PhysicalKey{c.physical}, c.logical), c.code);
}

TEST(VirtualKeyLatinLetter, ANonLatinLetterKeyGoesByItsLatinLetter) {
    // The third argument is the fallback Latin letter, used here because the layout typed a
    // Cyrillic letter.
    EXPECT_EQ(virtual_key_code(PhysicalKey{KEY_C}, {std::nullopt, "с"}, 'c'), 67u);
    // What the layout types wins over the fallback.
    EXPECT_EQ(virtual_key_code(PhysicalKey{KEY_Q}, {std::nullopt, "a"}, 'q'), 65u);
}

// F1, Space, punctuation and an accented letter on a non-digit key all expect no code.
INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKey,
    testing::Values(
        // Digits go by where the key is: Shift+1 typing "!" and a layout typing "&" there.
        KeyCase{"ShiftedOne", KEY_1, {std::nullopt, "!"}, 49}, KeyCase{"FrenchOne", KEY_1, {std::nullopt, "&"}, 49},
        KeyCase{"Zero", KEY_0, {std::nullopt, "0"}, 48},
        // Letters go by what the layout types, in either case.
        KeyCase{"LowerA", KEY_Q, {std::nullopt, "a"}, 65}, KeyCase{"UpperZ", KEY_W, {std::nullopt, "Z"}, 90},
        KeyCase{"AccentedLetter", KEY_2, {std::nullopt, "é"}, 50},
        KeyCase{"AccentedLetterElsewhere", KEY_APOSTROPHE, {std::nullopt, "é"}, std::nullopt},
        KeyCase{"Cyrillic", KEY_C, {std::nullopt, "с"}, std::nullopt},
        KeyCase{"Punctuation", KEY_COMMA, {std::nullopt, ","}, std::nullopt},
        KeyCase{"Enter", KEY_ENTER, {NamedKey::Enter, ""}, 13}, KeyCase{"Escape", KEY_ESC, {NamedKey::Escape, ""}, 27},
        KeyCase{"F2", KEY_F2, {NamedKey::F2, ""}, 113}, KeyCase{"F1", KEY_F1, {NamedKey::F1, ""}, std::nullopt},
        KeyCase{"Space", KEY_SPACE, {NamedKey::Space, " "}, std::nullopt},
        KeyCase{"PageDown", KEY_PAGEDOWN, {NamedKey::PageDown, ""}, 34}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(WheelNotches, PartialStepsAddUpAndADirectionChangeDropsThem) {
    const shell::WheelInput twenty_pixels{shell::WheelUnit::Pixels, 0, 20};
    const shell::WheelInput back{shell::WheelUnit::Pixels, 0, -20};
    EXPECT_EQ(wheel_units(twenty_pixels), 60);
    EXPECT_EQ(wheel_units(back), -60);
    // Three lines give 360 units, so one line is 120 units, while one pixel is 3 units.
    EXPECT_EQ(wheel_units(shell::WheelInput{shell::WheelUnit::Lines, 0, 3}), 360);
    EXPECT_EQ(wheel_units(shell::WheelInput{shell::WheelUnit::Lines, 0, NAN}), 0);
    EXPECT_EQ(wheel_units(shell::WheelInput{shell::WheelUnit::Lines, 0, 1e300}), 32767) << "clamped to 16 bits";
    EXPECT_EQ(wheel_units(shell::WheelInput{shell::WheelUnit::Lines, 0, -1e300}), -32768);

    // The remainder holds the part of a notch not yet returned, carried from one call to the next.
    std::int32_t remainder = 0;
    EXPECT_EQ(add_wheel_units(remainder, 60), 0);
    EXPECT_EQ(remainder, 60);
    // 60 + 60 = 120 units make one notch, leaving nothing over.
    EXPECT_EQ(add_wheel_units(remainder, 60), 1);
    EXPECT_EQ(remainder, 0);

    // +60 then -60: the change of direction drops the +60 first.
    add_wheel_units(remainder, 60);
    EXPECT_EQ(add_wheel_units(remainder, -60), 0);
    EXPECT_EQ(remainder, -60);
    // -60 - 200 = -260 units, which is two notches with -20 left over.
    EXPECT_EQ(add_wheel_units(remainder, -200), -2);
    EXPECT_EQ(remainder, -20);

    remainder = 0;
    // 32767 = 273 × 120 + 7.
    EXPECT_EQ(add_wheel_units(remainder, 32767), 273);
    EXPECT_EQ(remainder, 7);
}

TEST(BlurFingerprint, ChangesWithEveryPartOfTheJob) {
    BlurJob job{10, 20, 30, 40, 7, 9};
    std::uint64_t base = blur_fingerprint(job);
    EXPECT_EQ(blur_fingerprint(job), base);
    // Each of the four rectangle fields and the radius is raised by one on its own copy of the
    // job.
    for (int field = 0; field < 5; ++field) {
        BlurJob changed = job;
        std::uint32_t* values[5] = {&changed.rect.x, &changed.rect.y, &changed.rect.width, &changed.rect.height,
                                    &changed.radius};
        *values[field] += 1;
        EXPECT_NE(blur_fingerprint(changed), base) << "field " << field;
    }
}

}  // namespace
}  // namespace qv
