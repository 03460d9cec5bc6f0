#pragma once

// What a test reads in the program's diagnostic report.

#include <filesystem>
#include <string>
#include <vector>

#include "linux/diagnostic/probe_child.h"

namespace qv::test {

int exit_code(int wait_status);

// A "timing: NAME X.X ms (budget N ms)" line.
struct BudgetLine {
    std::string name;
    double ms;
    double budget;
};
std::vector<BudgetLine> budget_lines(const std::string& out);

// Checks what every passing diagnostic run into `folder` leaves: each finding, the report
// and the files. A slow machine may fail only its budgets; every other check must pass.
// The budgets themselves are checked only in an optimised build without sanitizers and
// where QUORVELLE_TIMING_FACTOR says how much slower than a quiet machine this one may be,
// scaled by the capture's pixels relative to 1920x1080.
void expect_whole_road(const ProbeOutput& run, const std::filesystem::path& folder);

}  // namespace qv::test
