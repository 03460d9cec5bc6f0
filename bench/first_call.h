#pragma once

// The first call of a process against its steady figure, each in a fresh process: the
// benchmark program runs itself with one environment variable set, and the child, seeing
// it, times the calls and prints both figures (milliseconds), then exits.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/spawn_process.h"

namespace qv::bench {

// In the child: times the first call of `call`, then the steady figure, the median of
// calls 4 to 8 (by then memory given back by earlier results is reused, as it is in a
// program that has been running), prints both with the page faults of the first call and
// of the steady one and exits; `call` returns false on failure, which exits with status 4.
template <class Call>
[[noreturn]] void time_first_and_steady_calls(Call&& call) {
    using Clock = std::chrono::steady_clock;
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_minflt + usage.ru_majflt);
    };
    std::vector<std::pair<double, double>> calls;  // milliseconds, faults
    for (int i = 0; i < 8; ++i) {
        const double faults_before = faults();
        const auto start = Clock::now();
        const bool done = call();
        calls.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                           faults() - faults_before);
        if (!done) std::_Exit(4);
    }
    std::vector<std::pair<double, double>> steady(calls.begin() + 3, calls.end());
    std::nth_element(steady.begin(), steady.begin() + 2, steady.end());
    std::printf("%.4f %.4f %.0f %.0f\n", calls[0].first, steady[2].first, calls[0].second, steady[2].second);
    std::fflush(stdout);
    std::_Exit(0);
}

// In the parent: runs this program again with `variable` (NAME=VALUE) added to its
// environment and returns what it prints; nothing when the child failed.
inline std::optional<std::string> run_child_reply(const std::string& variable) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = qv::test::spawn_process({"/proc/self/exe"}, {.copies = {{1, out[1]}}, .add = {variable}});
    close(out[1]);
    std::string reply;
    char chunk[128];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) reply.append(chunk, std::size_t(n));
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return reply;
}

// What a child prints of its first and steady calls.
struct FirstCallFigures {
    double first_ms = 0, steady_ms = 0;
    double first_faults = 0, steady_faults = 0;
};

inline std::optional<FirstCallFigures> run_first_call_child(const std::string& variable) {
    const std::optional<std::string> reply = run_child_reply(variable);
    FirstCallFigures f;
    if (!reply || std::sscanf(reply->c_str(), "%lf %lf %lf %lf", &f.first_ms, &f.steady_ms, &f.first_faults,
                              &f.steady_faults) != 4)
        return std::nullopt;
    return f;
}

// The benchmark loop: one child per iteration, the first call as the iteration's time,
// and the means of the first and the steady figures (times and page faults) as counters.
inline void measure_first_calls(benchmark::State& state, const std::string& variable) {
    FirstCallFigures total;
    for (auto _ : state) {
        const auto figures = run_first_call_child(variable);
        if (!figures) return state.SkipWithError("the child run failed");
        state.SetIterationTime(figures->first_ms / 1000);
        total.first_ms += figures->first_ms;
        total.steady_ms += figures->steady_ms;
        total.first_faults += figures->first_faults;
        total.steady_faults += figures->steady_faults;
    }
    const double n = double(state.iterations());
    state.counters["first_ms"] = total.first_ms / n;
    state.counters["steady_ms"] = total.steady_ms / n;
    state.counters["first_over_steady"] = total.first_ms / total.steady_ms;
    state.counters["first_faults"] = total.first_faults / n;
    state.counters["steady_faults"] = total.steady_faults / n;
}

}  // namespace qv::bench
