#include "core/blur/apply_blur_regions.h"

#include <cstring>
#include <new>

namespace qv {

Result<std::optional<BgraImage>> apply_blur_jobs(const BgraImage& image, std::span<const BlurJob> jobs) {
    if (!image.well_formed_for_drawing() || jobs.empty()) return std::nullopt;
    BgraImage result;
    try {
        result = image;
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a blurred image");
    }
    const std::size_t stride = image.stride();
    for (const BlurJob& job : jobs) {
        // Every job reads the input, so pasting each result at once gives the same bytes
        // as holding them all, with memory for one region at a time.
        auto blurred = blur_region(image.pixels, image.width, job.rect(), job.radius, job.seed);
        if (!blurred) return fail(blurred.error());
        const std::size_t row_bytes = std::size_t{job.width} * 4;
        for (std::uint32_t row = 0; row < job.height; ++row) {
            std::memcpy(result.pixels.data() + (std::size_t{job.y} + row) * stride + std::size_t{job.x} * 4,
                        blurred->data() + row * row_bytes, row_bytes);
        }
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
