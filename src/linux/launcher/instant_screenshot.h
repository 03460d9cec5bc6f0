#pragma once

#include "core/error.h"

namespace qv {

// Captures the whole desktop and saves it as a new PNG in the Desktop folder, silently.
Status run_instant_screenshot();

}  // namespace qv
