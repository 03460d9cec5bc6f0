#pragma once

#include <filesystem>

#include "core/error.h"

namespace qv {

// The whole end-to-end check: capture, PNG round trip, the scripted editor run and the
// two message windows, each finding a line on standard output.
Status run_diagnostic_mode(const std::filesystem::path& output_folder);

// Switches the labwc magnifier on and off and checks that labwc's files took and then
// lost the program's blocks.
Status run_magnifier_probe_mode();

}  // namespace qv
