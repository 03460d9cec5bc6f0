#pragma once

#include "core/error.h"

namespace qv {

// Runs "labwc --reconfigure" from the search path and waits for it, so that the running
// labwc has read its files again before the caller goes on.
Status labwc_reconfigure();

}  // namespace qv
