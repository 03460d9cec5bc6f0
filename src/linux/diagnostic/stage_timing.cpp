/*
 * Turns measured stage durations into millisecond records and a text report checked against each
 * stage's budget. Callers push single samples or medians into one list, then build_timing_report
 * formats that list and collects the stages over budget.
 */
#include "linux/diagnostic/stage_timing.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace qv {

// Whole seconds are split off before the conversion to double, so long durations keep their
// fraction: 1.5 s gives 1 + 5e8 / 1e9 = 1.5, times 1000 = 1500 ms.
double duration_ms(StageDuration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto rest = duration - seconds;
    return (double(seconds.count()) + double(rest.count()) / 1e9) * 1000.0;
}

void push_stage_timing(std::vector<StageTiming>& list, const StageDescriptor& stage, StageDuration duration) {
    list.push_back({stage.budget, stage.name, duration_ms(duration)});
}

void push_median_timing(std::vector<StageTiming>& list, const StageDescriptor& stage,
                        std::span<const StageDuration> durations) {
    if (durations.empty()) return;
    // Sorts a copy, leaving the caller's samples untouched.
    std::vector<StageDuration> sorted(durations.begin(), durations.end());
    std::sort(sorted.begin(), sorted.end());
    // Index size / 2: with 4 samples this is the third smallest, with 5 the true middle.
    push_stage_timing(list, stage, sorted[sorted.size() / 2]);
}

TimingReport build_timing_report(std::span<const StageTiming> list) {
    TimingReport report;
    std::string over;
    for (const StageTiming& stage : list) {
        if (stage.budget)
            report.lines +=
                fmt::format("timing: {} {:.1f} ms (budget {:.0f} ms)\n", stage.name, stage.ms, *stage.budget);
        else
            report.lines += fmt::format("timing: {} {:.1f} ms\n", stage.name, stage.ms);
        // NaN compares false: an unmeasurable stage is never over.
        if (stage.budget && stage.ms > *stage.budget) {
            if (!over.empty()) over += ", ";
            over += fmt::format("{}: {:.1f} ms over {:.0f} ms", stage.name, stage.ms, *stage.budget);
        }
    }
    // With no budgeted stage over its budget (an empty list included), the all-clear line is
    // added; otherwise the summary goes only into over_budget.
    if (over.empty())
        report.lines += "timing: every budgeted stage within budget\n";
    else
        report.over_budget = "over budget: " + over;
    return report;
}

}  // namespace qv
