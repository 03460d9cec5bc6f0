#include "core/blur/apply_blur_regions.h"

#include <new>

namespace qv {

Result<std::optional<BgraImage>> apply_blur_jobs(const BgraImage& image, std::span<const BlurJob> jobs,
                                                 BlurMemory* memory) {
    if (!image.well_formed_for_drawing() || jobs.empty()) return std::nullopt;
    BgraImage result;
    try {
        result = image;
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a blurred image");
    }
    BlurMemory own;
    BlurMemory& shared = memory ? *memory : own;
    for (const BlurJob& job : jobs) {
        // Every job reads the untouched input and writes straight into the copy, so memory
        // stays that of one region whatever the number of regions; where rectangles
        // overlap, the later job's write stands.
        const std::size_t offset = std::size_t{job.rect.y} * image.stride() + std::size_t{job.rect.x} * 4;
        auto done = blur_region_into(image.pixels, image.width, job.rect, job.radius, job.seed,
                                     std::span(result.pixels).subspan(offset), image.stride(), &shared);
        if (!done) return fail(done.error());
    }
    return result;
}

Result<std::optional<BgraImage>> apply_blur_regions(const BgraImage& image, std::span<const SceneObject> objects) {
    if (!image.well_formed_for_drawing()) return std::nullopt;
    std::vector<BlurJob> jobs;
    try {
        jobs = collect_blur_jobs(objects, image.width, image.height);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for blur regions");
    }
    return apply_blur_jobs(image, jobs);
}

}  // namespace qv
