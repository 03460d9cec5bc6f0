#pragma once

// The first call of a process against its steady figure, each in a fresh process: the
// benchmark program runs itself with one environment variable set, and the child, seeing
// it, times the calls and prints both figures (milliseconds), then exits.

#include <benchmark/benchmark.h>

#include <fcntl.h>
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
// program that has been running), prints both and exits; `call` returns false on
// failure, which exits with status 4.
template <class Call>
[[noreturn]] void time_first_and_steady_calls(Call&& call) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < 8; ++i) {
        const auto start = Clock::now();
        const bool done = call();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!done) std::_Exit(4);
    }
    std::vector<double> steady(ms.begin() + 3, ms.end());
    std::nth_element(steady.begin(), steady.begin() + 2, steady.end());
    std::printf("%.4f %.4f\n", ms[0], steady[2]);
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

// The same for a child that prints the two times of its first and steady calls.
inline std::optional<std::pair<double, double>> run_first_call_child(const std::string& variable) {
    const std::optional<std::string> reply = run_child_reply(variable);
    double first = 0, second = 0;
    if (!reply || std::sscanf(reply->c_str(), "%lf %lf", &first, &second) != 2) return std::nullopt;
    return std::pair{first, second};
}

// The benchmark loop: one child per iteration, the first call as the iteration's time,
// and the means of the first and the steady figures as counters.
inline void measure_first_calls(benchmark::State& state, const std::string& variable) {
    double first_total = 0, steady_total = 0;
    for (auto _ : state) {
        const auto times = run_first_call_child(variable);
        if (!times) return state.SkipWithError("the child run failed");
        state.SetIterationTime(times->first / 1000);
        first_total += times->first;
        steady_total += times->second;
    }
    state.counters["first_ms"] = first_total / double(state.iterations());
    state.counters["steady_ms"] = steady_total / double(state.iterations());
    state.counters["first_over_steady"] = first_total / steady_total;
}

}  // namespace qv::bench
