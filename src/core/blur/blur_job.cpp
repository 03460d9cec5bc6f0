/*
 * Turns the blur boxes of a scene into pixel jobs. Corners given in any order are rounded and cut
 * to the image, and a box that holds no whole pixel is dropped. The scatter radius follows the
 * box's shorter side, and collect_blur_jobs does this for each Blur object in order, with the
 * object's id as the seed.
 */
#include "core/blur/blur_job.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

// Rounded half away from zero, then cut to 0..limit.
std::uint32_t pixel_edge(double coordinate, std::uint32_t limit) {
    // std::round rounds halves away from zero, so 2.5 becomes 3 and −0.4 becomes 0 after the
    // clamp.
    return static_cast<std::uint32_t>(std::clamp(std::round(coordinate), 0.0, static_cast<double>(limit)));
}

}  // namespace

std::uint32_t blur_radius_for_side(double side) {
    // Finite corners that lie far apart can still give an infinite difference; such a side takes a
    // radius of 7.
    if (std::isinf(side)) return 7;
    // For example, a side of 20 gives 20 × 0.2692… = 5.38, which rounds up to 6 before the clamp
    // into the allowed radii.
    const double radius = std::ceil(side * 0.2692307692307692);
    return static_cast<std::uint32_t>(
        std::clamp(radius, static_cast<double>(blur_min_radius), static_cast<double>(blur_max_radius)));
}

std::optional<BlurJob> blur_job_for_box(double x0, double y0, double x1, double y1, std::uint64_t id,
                                        std::uint32_t image_width, std::uint32_t image_height) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
    const std::uint32_t left = pixel_edge(std::min(x0, x1), image_width);
    const std::uint32_t right = pixel_edge(std::max(x0, x1), image_width);
    // Edges that round to the same value hold no whole pixel: a box from 0.2 to 0.4 gives left =
    // right = 0.
    if (right <= left) return std::nullopt;
    const std::uint32_t top = pixel_edge(std::min(y0, y1), image_height);
    const std::uint32_t bottom = pixel_edge(std::max(y0, y1), image_height);
    if (bottom <= top) return std::nullopt;
    // The side is measured on the uncut box, so a box lying mostly outside the image keeps the
    // radius of its full size.
    const double side = std::min(std::fabs(x1 - x0), std::fabs(y1 - y0));
    return BlurJob{{left, top, right - left, bottom - top}, id, blur_radius_for_side(side)};
}

std::vector<BlurJob> collect_blur_jobs(std::span<const SceneObject> objects, std::uint32_t image_width,
                                       std::uint32_t image_height) {
    std::vector<BlurJob> jobs;
    for (const SceneObject& object : objects) {
        // Only the box and the id matter: width, colour, rotation and fills play no part.
        if (const Blur* box = std::get_if<Blur>(&object.kind)) {
            if (auto job = blur_job_for_box(box->x0, box->y0, box->x1, box->y1, object.id, image_width, image_height))
                jobs.push_back(*job);
        }
    }
    return jobs;
}

}  // namespace qv
