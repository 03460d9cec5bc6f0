#pragma once

#include "core/error.h"
#include "linux/capture/capture_ahead.h"

namespace qv {

// Captures the whole desktop and saves it as a new PNG in the Desktop folder, silently.
// A capture begun at the start (`ahead`) is the one used.
Status run_instant_screenshot(const CaptureAhead& ahead = {});

}  // namespace qv
