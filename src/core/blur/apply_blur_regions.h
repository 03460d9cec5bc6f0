#pragma once

#include <optional>
#include <span>

#include "core/bgra_image.h"
#include "core/blur/blur_job.h"
#include "core/error.h"

namespace qv {

// A copy of `image` with every job's rectangle blurred from the untouched input, pasted
// in job order (a later job wins where rectangles overlap). Nothing ("unchanged") when
// the image is not well-formed or there are no jobs. An error only when memory runs out:
// an image whose blur was skipped must never pass for a blurred one.
Result<std::optional<BgraImage>> apply_blur_jobs(const BgraImage& image, std::span<const BlurJob> jobs);

}  // namespace qv
