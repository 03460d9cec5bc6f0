#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bgra_image.h"
#include "core/blur/blur_job.h"
#include "core/blur/blur_region.h"
#include "core/document/drawing_limits.h"
#include "core/error.h"

namespace qv {

// Which jobs show any pixel on an image of `width` × `height` (a job whose rectangle the
// later jobs cover whole shows none, since each pixel takes the last job's blur), and the
// pixels of the rectangles of those that show. Once those pass `budget` the search stops:
// `within_budget` is then false and `shown` incomplete.
struct ShownBlurs {
    std::vector<bool> shown;
    std::uint64_t pixels = 0;
    bool within_budget = true;
};
ShownBlurs shown_blur_jobs(std::span<const BlurJob> jobs, std::uint32_t width, std::uint32_t height,
                           std::uint64_t budget = UINT64_MAX);

// The blurred regions of the frame being edited, kept from frame to frame while their jobs
// stay the same. Only the regions that show are blurred. Up to a number of pixels they
// are kept one by one at their own size; beyond, all are blurred into one composite of the
// image instead. Either way the frame pixels are those of apply_blur_jobs.
class BlurCache {
public:
    // Keeps regions one by one up to `kept_pixels` (the program's limit, or a test's).
    explicit BlurCache(std::uint64_t kept_pixels = max_kept_blur_pixels) : kept_pixels_limit_(kept_pixels) {}

    // Brings the cache up to `jobs` over `image` (the same image from one call to the next,
    // until `clear`). Fails only when memory runs out, and then the cache is left empty.
    Status update(const BgraImage& image, std::span<const BlurJob> jobs);

    // The working memory the blurs use from now on, in place of what they had.
    void use_memory(BlurMemory memory) { memory_ = std::move(memory); }

    // The kept blur of the job, width × height × 4 bytes of opaque frame pixels, or null for
    // a job that does not show (or when a composite is kept instead).
    const std::vector<std::uint8_t>* region(const BlurJob& job) const;

    // The image with every job blurred, when the regions are too many to keep one by one.
    const BgraImage* composite() const { return composite_ ? &*composite_ : nullptr; }

    // Pixels of the regions kept one by one.
    std::uint64_t kept_pixels() const;

    void clear();

private:
    struct Entry {
        BlurJob job;
        std::vector<std::uint8_t> rgba;
    };
    std::uint64_t kept_pixels_limit_;
    std::unordered_map<std::uint64_t, Entry> regions_;
    std::optional<BgraImage> composite_;
    std::vector<BlurJob> jobs_;  // those the cache was last brought up to
    BlurMemory memory_;          // kept from one blur to the next, also across `clear`
};

}  // namespace qv
