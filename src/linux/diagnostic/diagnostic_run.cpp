/*
 * Writes findings to standard output and records frame timings. The first frame recorded also
 * closes the first-frame stage, since first_frame_since is cleared after timing it.
 */
#include "linux/diagnostic/diagnostic_run.h"

#include <cstdio>

namespace qv {

void print_finding(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void record_frame_timings(DiagnosticRun& run, std::chrono::steady_clock::time_point frame_start,
                          std::chrono::steady_clock::time_point present_start) {
    const auto now = std::chrono::steady_clock::now();
    run.present_durations.push_back(now - present_start);
    run.frame_durations.push_back(now - frame_start);
    if (run.first_frame_since) {
        push_stage_timing(run.stage_timings, stage_first_frame, now - *run.first_frame_since);
        run.first_frame_since.reset();
    }
}

}  // namespace qv
