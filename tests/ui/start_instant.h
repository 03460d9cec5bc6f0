#pragma once

#include <chrono>

#include "ui/toolbar/animation.h"

namespace qv::test {

// Where the interface clock of a test starts: far enough from the clock's epoch that
// instants a test steps back to stay valid.
inline const MonotonicInstant t0{std::chrono::seconds(100)};

}  // namespace qv::test
