#pragma once

#include <limits>

namespace qv::test {

// Values that arithmetic on user input can produce and every geometry function must survive.
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace qv::test
