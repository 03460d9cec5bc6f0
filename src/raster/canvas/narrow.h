#pragma once

#include <cmath>
#include <limits>

namespace qv {

// A double as the rasteriser's single-precision float: values beyond float's range become
// infinities (which the path builders then refuse) instead of undefined conversions.
inline float narrow(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

}  // namespace qv
