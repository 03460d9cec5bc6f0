/*
 * Tests how stage durations become milliseconds, how repeated samples reduce to a single median
 * entry, and how build_timing_report prints one line per stage and then either an all-clear line
 * or a summary of the stages over budget. Some stages carry a budget in milliseconds. A stage
 * exactly at its budget counts as within it, while anything above counts as over, even when the
 * printed figure rounds down to the budget.
 */
#include "linux/diagnostic/stage_timing.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qv {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(StageTiming, DurationsBecomeMillisecondsWithTheirFraction) {
    // 2 s is 2000 ms and 500000 ns is 0.5 ms, so the total is 2000.5.
    EXPECT_DOUBLE_EQ(duration_ms(seconds(2) + nanoseconds(500'000)), 2000.5);
    EXPECT_DOUBLE_EQ(duration_ms(nanoseconds(0)), 0.0);
}

// A missing median_ms means no entry should be pushed for that sample list.
struct MedianCase {
    const char* name;
    std::vector<int> sample_ms;
    std::optional<double> median_ms;
};

class MedianTiming : public testing::TestWithParam<MedianCase> {};

// For n sorted samples the entry is the one at index n / 2. Eight samples give index 4, the fifth
// smallest, which is 5. Three give index 1, which is 4. An empty list pushes nothing.
TEST_P(MedianTiming, PushesTheUpperMiddleSample) {
    const MedianCase& c = GetParam();
    std::vector<StageDuration> durations;
    for (int ms : c.sample_ms) durations.push_back(milliseconds(ms));
    std::vector<StageTiming> list;
    push_median_timing(list, stage_frame, durations);
    if (!c.median_ms) {
        EXPECT_TRUE(list.empty());
        return;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "frame");
    // The frame stage carries a 30 ms budget into the entry.
    EXPECT_EQ(list[0].budget, 30.0);
    EXPECT_DOUBLE_EQ(list[0].ms, *c.median_ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, MedianTiming,
                         testing::Values(MedianCase{"none", {}, std::nullopt}, MedianCase{"one", {7}, 7.0},
                                         // Eight samples, unsorted: the fifth smallest.
                                         MedianCase{"eight", {8, 1, 7, 2, 6, 3, 5, 4}, 5.0},
                                         MedianCase{"three", {9, 1, 4}, 4.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimingReport, PrintsEveryStageThenTheAllClearLine) {
    std::vector<StageTiming> list;
    // 12345 µs prints with one decimal as 12.3. Capture has no budget, so its line shows none.
    push_stage_timing(list, stage_capture, microseconds(12'345));
    push_stage_timing(list, stage_encode, milliseconds(120));  // exactly the budget: within
    TimingReport report = build_timing_report(list);
    EXPECT_EQ(report.lines,
              "timing: capture 12.3 ms\n"
              "timing: encode 120.0 ms (budget 120 ms)\n"
              "timing: every budgeted stage within budget\n");
    EXPECT_FALSE(report.over_budget);
}

TEST(TimingReport, NamesEveryStageOverBudgetInOrderAfterPrintingAll) {
    std::vector<StageTiming> list;
    push_stage_timing(list, stage_decode, milliseconds(61));
    push_stage_timing(list, stage_present, milliseconds(2));
    // 30.04 ms prints as 30.0 but is still over the 30 ms budget.
    push_stage_timing(list, stage_frame, microseconds(30'040));
    // Built as budget, name and milliseconds. A NaN time prints as "nan" and is not listed as over
    // budget, since every comparison with NaN is false.
    list.push_back({100.0, "nan", std::numeric_limits<double>::quiet_NaN()});
    TimingReport report = build_timing_report(list);
    EXPECT_EQ(report.lines,
              "timing: decode 61.0 ms (budget 60 ms)\n"
              "timing: present 2.0 ms (budget 6 ms)\n"
              "timing: frame 30.0 ms (budget 30 ms)\n"
              "timing: nan nan ms (budget 100 ms)\n");
    // Stages over budget are joined with ", " in list order, each with its time and budget. When
    // any stage is over, no all-clear line is printed.
    EXPECT_EQ(report.over_budget, "over budget: decode: 61.0 ms over 60 ms, frame: 30.0 ms over 30 ms");
}

// A list with only unbudgeted stages still ends with the all-clear line.
TEST(TimingReport, OnlyUnbudgetedStagesAreWithinBudget) {
    std::vector<StageTiming> list;
    push_stage_timing(list, stage_capture, seconds(5));
    EXPECT_EQ(build_timing_report(list).lines,
              "timing: capture 5000.0 ms\ntiming: every budgeted stage within budget\n");
}

}  // namespace
}  // namespace qv
