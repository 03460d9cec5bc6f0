#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace qv {

// What a child run printed and how it ended.
struct ProbeOutput {
    int status = 0;  // raw wait status
    std::string out;
    std::string err;
};

inline constexpr std::chrono::seconds probe_child_timeout{60};

bool exited_cleanly(int wait_status);

// Runs `executable` with `args` (no shell), standard input from the null device, both
// output streams captured, and waits for it. A child still running after `timeout` is
// killed and reported as an error, so a hung child cannot hang the caller.
Result<ProbeOutput> run_captured_child(const std::string& executable, const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout = probe_child_timeout);

// Runs `executable` with `args` and the caller's standard streams; its wait status, or an
// error when it could not start or was killed for running past `timeout`.
Result<int> run_inherited_child(const std::string& executable, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout = probe_child_timeout);

// The probe child's two arguments. The path goes over as an absolute one: a relative path
// beginning with "--" would read as a flag.
Result<std::vector<std::string>> document_probe_arguments(const std::filesystem::path& document);

// Opens `document` in a child of this executable in probe mode, bounded like every child.
Result<ProbeOutput> run_document_probe(const std::filesystem::path& document);

// True when the probe exited with 0 and said it opened in a window.
bool probe_reports_window(const ProbeOutput& output);

}  // namespace qv
