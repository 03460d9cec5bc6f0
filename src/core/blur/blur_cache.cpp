/*
 * Finds which blur jobs show any pixel, and keeps their blurs from one frame to the next.
 * shown_blur_jobs walks the rows, newest job first, over a union-find of covered columns.
 * BlurCache::update runs it once under the keep budget, and again without a budget when that one
 * stops early. It then either keeps one buffer per shown job, keyed by seed, or blurs every shown
 * job into one composite. jobs_ records the last job list, so an unchanged list returns at once.
 */
#include "core/blur/blur_cache.h"

#include <algorithm>
#include <new>

#include "core/blur/apply_blur_regions.h"
#include "core/blur/blur_region.h"

namespace qv {

ShownBlurs shown_blur_jobs(std::span<const BlurJob> jobs, std::uint32_t width, std::uint32_t height,
                           std::uint64_t budget) {
    ShownBlurs out{std::vector<bool>(jobs.size(), false)};
    // Row by row, the jobs from the last one back: a job shows when part of its row is not
    // yet covered by a later one. `next[x]` leads from column x to the first column at or
    // after it not yet covered (union-find with path halving), so each column of a row is
    // covered once and each job costs a lookup per row.
    std::vector<std::uint32_t> next(std::size_t{width} + 1);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Resetting `next` each row also makes next[width] = width a sentinel, so find never runs
        // past the row's end.
        for (std::uint32_t x = 0; x <= width; ++x) next[x] = x;
        auto find = [&](std::uint32_t x) {
            while (next[x] != x) {
                next[x] = next[next[x]];
                x = next[x];
            }
            return x;
        };
        std::uint32_t uncovered = width;
        // Jobs are walked from last to first because a later job wins where rectangles overlap.
        // Once every column of the row is covered, no earlier job can show on it, and the loop
        // stops.
        for (std::size_t j = jobs.size(); j-- > 0 && uncovered > 0;) {
            const PixelRect& r = jobs[j].rect;
            if (y < r.y || y - r.y >= r.height) continue;
            const std::uint32_t end = std::min(width, r.x + r.width);
            for (std::uint32_t x = find(std::min(r.x, width)); x < end; x = find(x)) {
                if (!out.shown[j]) {
                    out.shown[j] = true;
                    // A job adds its whole rectangle once, on the first uncovered pixel found. For
                    // example, rectangles of 10×10 and 20×5 that both show add 300 pixels, even
                    // where they overlap.
                    out.pixels += std::uint64_t{r.width} * r.height;
                    if (out.pixels > budget) {
                        out.within_budget = false;
                        return out;
                    }
                }
                // Linking x to x + 1 marks the column covered, so later finds skip it together
                // with any covered run after it.
                next[x] = x + 1;
                --uncovered;
            }
        }
    }
    return out;
}

Status BlurCache::update(const BgraImage& image, std::span<const BlurJob> jobs) {
    // An unchanged job list does no work; this relies on the caller handing in the same image
    // until `clear`.
    if (std::equal(jobs.begin(), jobs.end(), jobs_.begin(), jobs_.end())) return {};
    try {
        // jobs_ is emptied first, so a failure partway leaves nothing that the next call's
        // shortcut could match.
        jobs_.clear();
        ShownBlurs shown = shown_blur_jobs(jobs, image.width, image.height, kept_pixels_limit_);
        const bool keep = shown.within_budget;
        // The budgeted search stopped with `shown` incomplete, so the jobs are searched again
        // without a limit.
        if (!keep) shown = shown_blur_jobs(jobs, image.width, image.height);
        std::vector<BlurJob> shown_jobs;
        for (std::size_t j = 0; j < jobs.size(); ++j)
            if (shown.shown[j]) shown_jobs.push_back(jobs[j]);
        if (!keep) {
            regions_.clear();
            composite_.reset();
            Result<std::optional<BgraImage>> blurred = apply_blur_jobs(image, shown_jobs, &memory_);
            if (!blurred) return fail(blurred.error());
            // apply_blur_jobs gives nothing when no job shows or the image is not well-formed; the
            // composite is then a plain copy of the image.
            composite_ = blurred->has_value() ? std::move(**blurred) : image;
        } else {
            composite_.reset();
            std::unordered_map<std::uint64_t, Entry> kept;
            for (const BlurJob& job : shown_jobs) {
                // A kept buffer is reused only when its whole job matches, not just the seed.
                // Entries still in regions_ at the assignment below belong to jobs that no longer
                // show, and are dropped there.
                auto before = regions_.find(job.seed);
                if (before != regions_.end() && before->second.job == job) {
                    kept.insert_or_assign(job.seed, std::move(before->second));
                    regions_.erase(before);
                    continue;
                }
                Result<std::vector<std::uint8_t>> rgba =
                    blur_region(image.pixels, image.width, job.rect, job.radius, job.seed, &memory_);
                if (!rgba) {
                    // clear leaves the cache empty on failure, as update promises.
                    clear();
                    return fail(rgba.error());
                }
                // The blur's B, G, R, 255 bytes are already opaque frame pixels.
                kept.insert_or_assign(job.seed, Entry{job, std::move(*rgba)});
            }
            regions_ = std::move(kept);
        }
        jobs_.assign(jobs.begin(), jobs.end());
    } catch (const std::bad_alloc&) {
        clear();
        return fail("out of memory for blur regions");
    }
    return {};
}

const std::vector<std::uint8_t>* BlurCache::region(const BlurJob& job) const {
    auto kept = regions_.find(job.seed);
    // A job whose seed matches but whose rectangle or radius differs gets null.
    return kept == regions_.end() || !(kept->second.job == job) ? nullptr : &kept->second.rgba;
}

std::uint64_t BlurCache::kept_pixels() const {
    std::uint64_t pixels = 0;
    // Only the regions kept one by one count; a composite adds nothing.
    for (const auto& [seed, entry] : regions_) pixels += std::uint64_t{entry.job.rect.width} * entry.job.rect.height;
    return pixels;
}

void BlurCache::clear() {
    regions_.clear();
    composite_.reset();
    jobs_.clear();
}

}  // namespace qv
