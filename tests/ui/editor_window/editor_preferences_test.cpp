/*
 * Checks how the shown stroke width and eraser size turn back into stored settings:
 * preference_changes divides each by the monitor scale, rounds and clamps it, and reports only
 * sizes that differ from the stored ones, while a given colour is always reported.
 */
#include "ui/editor_window/editor_preferences.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

TEST(PreferenceChanges, SizesAreStoredBackAtScaleOne) {
    Settings settings;  // width 3, eraser 14
    PreferenceChanges c = preference_changes(settings, 7.0, 28.0, 2.0, std::nullopt);
    EXPECT_EQ(c.width, 4u) << "3.5 rounds away from zero";
    EXPECT_FALSE(c.eraser_size) << "an eraser of 14 shows as 28 at scale 2";
    // 14 shown at scale 2 is 7, which differs from the stored 14, so it is reported.
    EXPECT_EQ(preference_changes(settings, 3.0, 14.0, 2.0, std::nullopt).eraser_size, 7u);
    // 100 at scale 1 is capped at 40.
    c = preference_changes(settings, 100.0, 14.0, 1.0, std::nullopt);
    EXPECT_EQ(c.width, 40u);
    EXPECT_FALSE(c.eraser_size);
}

TEST(PreferenceChanges, AClampedSettingIsNotWrittenBackDegraded) {
    Settings settings;
    settings.capture_stroke_width = 30;
    // On a scale-2 monitor 30 becomes 60, clamped to 40; it used to be stored back as 20.
    double shown = scaled_size(30, 2.0, 1, 40);
    ASSERT_EQ(shown, 40.0);
    // The shown 40 is exactly what the stored 30 scales to, so nothing counts as changed.
    EXPECT_FALSE(preference_changes(settings, shown, 28.0, 2.0, std::nullopt).any());
    // A width the user did choose at that scale is stored.
    EXPECT_EQ(preference_changes(settings, 24.0, 28.0, 2.0, std::nullopt).width, 12u);
}

TEST(PreferenceChanges, NothingChangedWritesNothingButAColourAlwaysCounts) {
    Settings settings;
    EXPECT_FALSE(preference_changes(settings, 3.0, 14.0, 1.0, std::nullopt).any());
    PreferenceChanges c = preference_changes(settings, 3.0, 14.0, 1.0, Rgb{1, 2, 3});
    ASSERT_TRUE(c.custom_color);
    EXPECT_FALSE(c.width);
}

TEST(UnscaledSize, NotANumberIsZeroAndValuesAreClamped) {
    EXPECT_EQ(unscaled_size(NAN, 1.0, 1, 40), 0u);
    // 0.2 rounds to 0 and is raised to the minimum 1; 1000 / 2 = 500 is capped at 128.
    EXPECT_EQ(unscaled_size(0.2, 1.0, 1, 40), 1u);
    EXPECT_EQ(unscaled_size(1000.0, 2.0, 4, 128), 128u);
}

}  // namespace
}  // namespace qv
