#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/blur/blur_region.h"
#include "core/document/scene_object.h"
#include "core/geometry/pixel_rect.h"

namespace qv {

// One blur region made ready for pixel work; its rectangle lies inside the image it was
// made for.
struct BlurJob {
    PixelRect rect;
    std::uint64_t seed = 0;
    std::uint32_t radius = 0;

    friend bool operator==(const BlurJob&, const BlurJob&) = default;
};

// The job for a blur region with corners (x0, y0) and (x1, y1) given in any order on an
// image of the given size: the box rounded to whole pixels and cut at the image's edges,
// its scatter radius following the smaller side. Nothing when a corner is not finite or
// the box holds no whole pixel of the image.
std::optional<BlurJob> blur_job_for_box(double x0, double y0, double x1, double y1, std::uint64_t id,
                                        std::uint32_t image_width, std::uint32_t image_height);

// The jobs of the blur regions among `objects`, in their order, for an image of the given
// size; regions that cover no whole pixel of it are passed over.
std::vector<BlurJob> collect_blur_jobs(std::span<const SceneObject> objects, std::uint32_t image_width,
                                       std::uint32_t image_height);

// The scatter radius for a region whose smaller side measures `side` pixels.
std::uint32_t blur_radius_for_side(double side);

}  // namespace qv
