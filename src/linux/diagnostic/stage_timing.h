#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One measured stage of a diagnostic run; `budget` is absent for stages that only report.
struct StageTiming {
    std::optional<double> budget;
    std::string_view name;
    double ms = 0.0;
};

struct StageDescriptor {
    std::optional<double> budget;
    std::string_view name;
};

inline constexpr StageDescriptor stage_capture{std::nullopt, "capture"};
inline constexpr StageDescriptor stage_encode{120.0, "encode"};
inline constexpr StageDescriptor stage_decode{60.0, "decode"};
inline constexpr StageDescriptor stage_fonts{100.0, "fonts"};
inline constexpr StageDescriptor stage_fonts_wait{50.0, "fonts wait"};
inline constexpr StageDescriptor stage_first_frame{120.0, "first frame"};
inline constexpr StageDescriptor stage_frame{30.0, "frame"};
inline constexpr StageDescriptor stage_present{6.0, "present"};
inline constexpr StageDescriptor stage_export{30.0, "export"};

using StageDuration = std::chrono::nanoseconds;

double duration_ms(StageDuration duration);

void push_stage_timing(std::vector<StageTiming>& list, const StageDescriptor& stage, StageDuration duration);

// The median of the samples (the upper middle one for an even count); nothing for none.
void push_median_timing(std::vector<StageTiming>& list, const StageDescriptor& stage,
                        std::span<const StageDuration> durations);

// What the timing report says: one line per stage, then either the all-clear line or,
// for stages over their budget, the error text (and no further line).
struct TimingReport {
    std::string lines;
    std::optional<std::string> over_budget;
};

TimingReport build_timing_report(std::span<const StageTiming> list);

}  // namespace qv
