#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linux/diagnostic/stage_timing.h"

namespace qv {

// What the launcher hands the editor for a diagnostic run: where its files go and the
// stages it has timed so far.
struct DiagnosticSeed {
    std::filesystem::path output_folder;
    std::vector<StageTiming> stage_timings;
};

// The scripted self-test's state inside the editor.
struct DiagnosticRun {
    std::filesystem::path output_folder;
    std::vector<StageTiming> stage_timings;
    std::vector<StageDuration> frame_durations;
    std::vector<StageDuration> present_durations;
    // Cleared once the first frame has been timed.
    std::optional<std::chrono::steady_clock::time_point> first_frame_since;
    std::uint8_t step = 0;
};

inline DiagnosticRun start_diagnostic_run(DiagnosticSeed seed) {
    return DiagnosticRun{.output_folder = std::move(seed.output_folder),
                         .stage_timings = std::move(seed.stage_timings),
                         .first_frame_since = std::chrono::steady_clock::now()};
}

// One finding of a test run: a line on standard output, flushed at once so that it stays
// in order with what children print to the same stream.
void print_finding(const std::string& line);

// After a presented frame: its whole and its present duration, and the first frame's
// time since the editor started, once.
void record_frame_timings(DiagnosticRun& run, std::chrono::steady_clock::time_point frame_start,
                          std::chrono::steady_clock::time_point present_start);

}  // namespace qv
