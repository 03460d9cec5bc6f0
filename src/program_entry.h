#pragma once

namespace qv {
struct CommandLine;
struct CaptureAhead;
}  // namespace qv

// The program's library exports this one function; the executable looks it up by name
// once it has loaded the library.
extern "C" int quorvelle_program_main(const qv::CommandLine* line, const qv::CaptureAhead* ahead);

using QuorvelleProgramMain = decltype(&quorvelle_program_main);
inline constexpr const char* quorvelle_program_main_name = "quorvelle_program_main";
