#include "core/document/drawing_limits.h"

#include "core/blur/blur_cache.h"
#include "core/blur/blur_job.h"

namespace qv {

std::optional<std::string_view> drawing_limit_exceeded(std::span<const SceneObject> objects, std::uint32_t width,
                                                       std::uint32_t height) {
    std::uint64_t points = 0;
    double length = 0;
    for (const SceneObject& object : objects) {
        const Stroke* stroke = std::get_if<Stroke>(&object.kind);
        if (stroke == nullptr) continue;
        points += stroke->points.size();
        for (std::size_t i = 1; i < stroke->points.size(); ++i)
            length += distance(stroke->points[i - 1], stroke->points[i]);
    }
    if (points > max_stroke_points || !(length <= max_stroke_length))
        return "its strokes are longer than the editor can draw";
    const std::vector<BlurJob> jobs = collect_blur_jobs(objects, width, height);
    if (!shown_blur_jobs(jobs, width, height, max_shown_blur_pixels).within_budget)
        return "its blur regions cover more than the editor can blur";
    return std::nullopt;
}

}  // namespace qv
