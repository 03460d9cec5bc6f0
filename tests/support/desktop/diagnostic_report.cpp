/*
 * Parses and checks the report that a diagnostic run prints. budget_lines pulls out each timing
 * line with its measured milliseconds and its budget. expect_whole_road checks the report's lines
 * and the files written into the folder. In optimised builds without AddressSanitizer it also
 * checks the budgets, scaled by a machine factor and the capture's size. A run whose standard
 * error says it went over budget must still produce every finding, but it may exit non-zero and
 * omit the final notice.
 */
#include "support/desktop/diagnostic_report.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace qv::test {

// A child ended by a signal gives -1.
int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

std::vector<BudgetLine> budget_lines(const std::string& out) {
    std::vector<BudgetLine> lines;
    // The whole line must match, with one decimal for the time and whole milliseconds for the
    // budget; e.g. "timing: frame 12.3 ms (budget 16 ms)" gives name "frame", 12.3 and 16.
    static const std::regex line(R"(timing: (.+) (\d+\.\d) ms \(budget (\d+) ms\))");
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) lines.push_back({m[1], std::stod(m[2]), std::stod(m[3])});
    }
    return lines;
}

// Wall-clock budgets depend on how busy the machine is, so they are checked only where the
// run says how much slower than a quiet machine this one may be; `make bench` reports the
// stage timings everywhere.
void expect_whole_road(const ProbeOutput& run, const std::filesystem::path& folder) {
    const std::string& out = run.out;
    const std::string& err = run.err;
    EXPECT_TRUE(out.starts_with("capture: ")) << out;
    EXPECT_TRUE(std::filesystem::exists(folder / "capture.png"));
    const bool over_budget = err.find("quorvelle: over budget: ") != std::string::npos;
    if (!over_budget) {
        // ASSERT returns from this function, so when a run within budget exits non-zero, none of
        // the later checks run.
        ASSERT_EQ(exit_code(run.status), 0) << out << err;
    }
    for (const char* line : {"dimensions: ", "screen: ", "editor: ", "document: ", "clipboard: ",
                             "timing: first frame ", "timing: frame ", "timing: present ", "timing: export "})
        EXPECT_NE(out.find(line), std::string::npos) << line << " missing in:\n" << out;
    if (!over_budget) {
        EXPECT_TRUE(out.ends_with("notice: failure and confirmation shown\n")) << out;
    }
    for (const char* file : {"frame.png", "dimensions.png", "window.quorv", "too-large.quorv"})
        EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    const char* factor_text = std::getenv("QUORVELLE_TIMING_FACTOR");
    if (factor_text == nullptr) return;
    const double factor = std::atof(factor_text);
    std::smatch size;
    ASSERT_TRUE(std::regex_search(out, size, std::regex(R"(capture: (\d+)x(\d+))")));
    // Pixel count relative to 1920x1080; e.g. a 3840x2160 capture gives 4, so every budget is
    // multiplied by 4, while smaller captures keep multiplier 1 through max.
    const double pixels = std::stod(size[1]) * std::stod(size[2]) / (1920.0 * 1080.0);
    for (const BudgetLine& line : budget_lines(out))
        EXPECT_LE(line.ms, line.budget * factor * std::max(1.0, pixels)) << line.name << " (factor " << factor << ")";
#endif
}

}  // namespace qv::test
