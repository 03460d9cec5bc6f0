#pragma once

#include <optional>
#include <span>

#include "core/bgra_image.h"
#include "core/blur/blur_job.h"
#include "core/blur/blur_region.h"
#include "core/document/scene_object.h"
#include "core/error.h"

namespace qv {

// A copy of `image` with every job's rectangle blurred from the untouched input, pasted
// in job order (a later job wins where rectangles overlap). Nothing ("unchanged") when
// the image is not well-formed or there are no jobs. An error only when memory runs out:
// an image whose blur was skipped must never pass for a blurred one. The jobs share
// `memory` (their own when none is handed in).
Result<std::optional<BgraImage>> apply_blur_jobs(const BgraImage& image, std::span<const BlurJob> jobs,
                                                 BlurMemory* memory = nullptr);

// `image` with the blur regions among `objects` (in the scene's order) blurred: nothing
// ("unchanged") when there is no blur region, when none covers a whole pixel, or when the
// image is not well-formed; the input is never changed. Fails only when memory runs out,
// and then the caller must not go on with the unblurred image.
Result<std::optional<BgraImage>> apply_blur_regions(const BgraImage& image, std::span<const SceneObject> objects);

}  // namespace qv
