#include "core/blur/blur_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ull;

// The output function of SplitMix64.
constexpr std::uint64_t splitmix_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t splitmix_first(std::uint64_t seed) { return splitmix_mix(seed + golden_gamma); }

// One region's geometry and buffers, shared read-only by the chunks of a pass.
struct Region {
    const std::uint8_t* image;  // the whole source image
    std::size_t image_stride;
    BlurRect rect;
    std::size_t stride;  // of the region's own buffers: 4 × width
};

// Every output pixel takes the colour of a pixel picked by hashing its position, within
// `radius` of it and inside the rectangle.
void scatter_rows(const Region& region, std::uint64_t seed, std::uint32_t radius, std::uint8_t* out,
                  std::uint32_t first_row, std::uint32_t end_row) {
    const std::uint64_t mixed_seed = splitmix_first(seed);
    const std::uint64_t n = 2ull * radius + 1;
    const std::int64_t r = radius;
    const std::int64_t last_x = std::int64_t{region.rect.width} - 1;
    const std::int64_t last_y = std::int64_t{region.rect.height} - 1;
    const std::uint8_t* origin = region.image + region.rect.y * region.image_stride + std::size_t{region.rect.x} * 4;
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        std::uint8_t* dst = out + y * region.stride;
        for (std::uint32_t x = 0; x < region.rect.width; ++x) {
            const std::uint64_t key = mixed_seed ^ ((std::uint64_t{x} << 32) | y);
            const std::uint64_t hash = splitmix_first(key);
            const std::int64_t dx = static_cast<std::int64_t>(((hash & 0xFFFFFFFFull) * n) >> 32);
            const std::int64_t dy = static_cast<std::int64_t>(((hash >> 32) * n) >> 32);
            const std::int64_t sx = std::clamp<std::int64_t>(std::int64_t{x} + dx - r, 0, last_x);
            const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + dy - r, 0, last_y);
            const std::uint8_t* src = origin + static_cast<std::size_t>(sy) * region.image_stride + sx * 4;
            std::uint8_t* pixel = dst + std::size_t{x} * 4;
            pixel[0] = src[0];
            pixel[1] = src[1];
            pixel[2] = src[2];
            pixel[3] = 255;
        }
    }
}

struct BoxWindow {
    std::uint32_t b;  // box radius
    std::uint64_t q;  // ceil(2^32 / (2b + 1))
};

BoxWindow box_window(std::uint32_t b) {
    const std::uint64_t n = 2ull * b + 1;
    return {b, ((1ull << 32) + n - 1) / n};
}

inline std::uint8_t box_mean(std::uint32_t sum, const BoxWindow& window) {
    return static_cast<std::uint8_t>((std::uint64_t{sum + window.b} * window.q) >> 32);
}

// Horizontal box pass over rows [first_row, end_row): each row reads only itself.
void box_blur_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, std::size_t stride,
                   const BoxWindow& window, std::uint32_t first_row, std::uint32_t end_row) {
    const std::int64_t b = window.b;
    const std::int64_t last = std::int64_t{width} - 1;
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        const std::uint8_t* in = src + y * stride;
        std::uint8_t* out = dst + y * stride;
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (std::int64_t k = -b; k <= b; ++k) {
            const std::uint8_t* sample = in + std::clamp<std::int64_t>(k, 0, last) * 4;
            for (int lane = 0; lane < 4; ++lane) sum[lane] += sample[lane];
        }
        for (std::int64_t i = 0; i <= last; ++i) {
            const std::uint8_t* add = in + std::min(i + b + 1, last) * 4;
            const std::uint8_t* sub = in + std::max<std::int64_t>(i - b, 0) * 4;
            std::uint8_t* pixel = out + i * 4;
            for (int lane = 0; lane < 4; ++lane) {
                pixel[lane] = box_mean(sum[lane], window);
                sum[lane] += add[lane];
                sum[lane] -= sub[lane];
            }
        }
    }
}

// Vertical box pass writing rows [first_row, end_row). The window sums of a whole row
// advance together, so the pass streams through memory row by row; a chunk's sums start
// at its own first row, reading the source rows above it.
void box_blur_columns(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t height, std::size_t stride,
                      const BoxWindow& window, std::uint32_t first_row, std::uint32_t end_row, std::uint32_t* sum) {
    const std::int64_t b = window.b;
    const std::int64_t last = std::int64_t{height} - 1;
    std::fill(sum, sum + stride, 0u);
    for (std::int64_t k = std::int64_t{first_row} - b; k <= std::int64_t{first_row} + b; ++k) {
        const std::uint8_t* row = src + std::clamp<std::int64_t>(k, 0, last) * stride;
        for (std::size_t i = 0; i < stride; ++i) sum[i] += row[i];
    }
    const std::uint32_t bias = window.b;
    const std::uint64_t q = window.q;
    for (std::int64_t y = first_row; y < end_row; ++y) {
        std::uint8_t* out = dst + y * stride;
        const std::uint8_t* add = src + std::min(y + b + 1, last) * stride;
        const std::uint8_t* sub = src + std::max<std::int64_t>(y - b, 0) * stride;
        for (std::size_t i = 0; i < stride; ++i) {
            out[i] = static_cast<std::uint8_t>((std::uint64_t{sum[i] + bias} * q) >> 32);
            sum[i] = sum[i] + add[i] - sub[i];
        }
    }
}

Result<std::vector<std::uint8_t>> allocate_region(std::size_t bytes) {
    try {
        return std::vector<std::uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a blur region");
    } catch (const std::length_error&) {
        return fail("out of memory for a blur region");
    }
}

}  // namespace

std::uint32_t box_radius_for(std::uint32_t radius) {
    const double spread = 0.43 * static_cast<double>(radius);
    const double b = std::round((std::sqrt(4.0 * spread * spread + 1.0) - 1.0) / 2.0);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::clamp(b, 0.0, 1e9)));
}

unsigned blur_thread_count(std::uint64_t pixel_count) {
    if (pixel_count < blur_parallel_min_pixels) return 1;
    auto cpus = available_cpu_count();
    if (!cpus) return 1;
    return std::clamp(*cpus, 1u, blur_max_threads);
}

Result<std::vector<std::uint8_t>> blur_region_on(WorkerPool& pool, unsigned threads,
                                                 std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                                 BlurRect rect, std::uint32_t radius, std::uint64_t seed) {
    if (radius < blur_min_radius || radius > blur_max_radius) return fail("blur radius outside 3 to 32");
    if (rect.width == 0 || rect.height == 0) return fail("empty blur rectangle");
    const std::uint64_t image_stride = std::uint64_t{image_width} * 4;
    const std::uint64_t image_rows = image_stride == 0 ? 0 : pixels.size() / image_stride;
    if (std::uint64_t{rect.x} + rect.width > image_width || std::uint64_t{rect.y} + rect.height > image_rows) {
        return fail("blur rectangle outside the image");
    }

    const std::size_t stride = std::size_t{rect.width} * 4;
    const std::size_t bytes = stride * rect.height;
    auto out = allocate_region(bytes);
    if (!out) return out;
    auto scratch = allocate_region(bytes);
    if (!scratch) return fail(scratch.error());

    const Region region{pixels.data(), static_cast<std::size_t>(image_stride), rect, stride};
    const BoxWindow window = box_window(box_radius_for(radius));
    const std::uint32_t h = rect.height;
    threads = std::clamp(threads, 1u, blur_max_threads);
    if (h == 1) threads = 1;
    const std::uint32_t chunk_rows = (h + threads - 1) / threads;
    const std::size_t chunks = (h + chunk_rows - 1) / chunk_rows;
    // One row of window sums per chunk of the vertical passes, allocated here so that
    // running out of memory is an error and never an exception inside a worker.
    std::vector<std::uint32_t> column_sums;
    try {
        column_sums.resize(chunks * stride);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a blur region");
    } catch (const std::length_error&) {
        return fail("out of memory for a blur region");
    }

    // Each pass is cut into the same chunks of destination rows; a pass starts when the
    // previous one has finished, so a chunk may read any row the previous pass wrote.
    auto each_chunk = [&](auto&& pass) {
        pool.run(chunks, [&](std::size_t chunk) {
            const std::uint32_t first = static_cast<std::uint32_t>(chunk * chunk_rows);
            pass(first, std::min(h, first + chunk_rows));
        });
    };
    std::uint8_t* a = out->data();
    std::uint8_t* b = scratch->data();
    each_chunk([&](std::uint32_t first, std::uint32_t end) { scatter_rows(region, seed, radius, a, first, end); });
    for (int round = 0; round < 3; ++round) {
        each_chunk([&](std::uint32_t first, std::uint32_t end) {
            box_blur_rows(a, b, rect.width, stride, window, first, end);
        });
        each_chunk([&](std::uint32_t first, std::uint32_t end) {
            box_blur_columns(b, a, h, stride, window, first, end, column_sums.data() + first / chunk_rows * stride);
        });
    }
    // Alpha needs no final pass: the scatter writes 255 and the mean of a window of 255s
    // is exactly 255, so every box pass keeps it.
    return out;
}

Result<std::vector<std::uint8_t>> blur_region(std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                              BlurRect rect, std::uint32_t radius, std::uint64_t seed) {
    const unsigned threads = blur_thread_count(std::uint64_t{rect.width} * rect.height);
    if (threads < 2) {
        WorkerPool none(0);
        return blur_region_on(none, 1, pixels, image_width, rect, radius, seed);
    }
    return blur_region_on(shared_worker_pool(), threads, pixels, image_width, rect, radius, seed);
}

}  // namespace qv
