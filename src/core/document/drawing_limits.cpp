#include "core/document/drawing_limits.h"

#include "core/blur/blur_cache.h"
#include "core/blur/blur_job.h"

namespace qv {

void StrokeTally::add(const Stroke& stroke) {
    if (stroke.points.empty()) return;
    ++points;
    for (std::size_t i = 1; i < stroke.points.size(); ++i) add_point(stroke.points[i - 1], stroke.points[i]);
}

StrokeTally stroke_tally(std::span<const SceneObject> objects) {
    StrokeTally tally;
    for (const SceneObject& object : objects)
        if (const Stroke* stroke = std::get_if<Stroke>(&object.kind)) tally.add(*stroke);
    return tally;
}

std::optional<std::string_view> drawing_limit_exceeded(std::span<const SceneObject> objects, std::uint32_t width,
                                                       std::uint32_t height) {
    if (!stroke_tally(objects).within_limits()) return strokes_too_long;
    const std::vector<BlurJob> jobs = collect_blur_jobs(objects, width, height);
    if (!shown_blur_jobs(jobs, width, height, max_shown_blur_pixels).within_budget)
        return "its blur regions cover more than the editor can blur";
    return std::nullopt;
}

}  // namespace qv
