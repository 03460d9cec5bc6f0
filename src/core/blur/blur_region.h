#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/geometry/pixel_rect.h"
#include "core/threads/job_threads.h"

namespace qv {

class WorkerPool;

// Regions smaller than this many pixels are blurred on the calling thread alone.
inline constexpr std::uint64_t blur_parallel_min_pixels = 262'144;
inline constexpr unsigned blur_max_threads = max_job_threads;
inline constexpr std::uint32_t blur_min_radius = 3;
inline constexpr std::uint32_t blur_max_radius = 32;

// Blurs `rect` of an image whose rows of 4 × `image_width` bytes (B, G, R, A) are
// `pixels`: a scatter of every pixel within `radius` seeded by `seed`, then a three-times
// box blur. Returns width × height × 4 bytes with A = 255; the source is only read.
// Fails when the rectangle is empty or not inside the image, or the radius is not 3..32.
// The bytes depend only on the arguments, never on how many threads did the work.
// Safe to call from several threads at once. Two working buffers of the largest region
// blurred so far are kept for the next call (fresh memory is slow to touch).
Result<std::vector<std::uint8_t>> blur_region(std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                              PixelRect rect, std::uint32_t radius, std::uint64_t seed);

// The same written into `destination` instead of a new buffer: row i of the result goes to
// destination[i × destination_stride ...], nothing else is touched. The destination must
// not overlap the source pixels.
Status blur_region_into(std::span<const std::uint8_t> pixels, std::uint32_t image_width, PixelRect rect,
                        std::uint32_t radius, std::uint64_t seed, std::span<std::uint8_t> destination,
                        std::size_t destination_stride);

// The same with the thread count fixed by the caller (1 to 8) and the workers taken from
// `pool`; chunks that no worker takes run on the calling thread.
Result<std::vector<std::uint8_t>> blur_region_on(WorkerPool& pool, unsigned threads,
                                                 std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                                 PixelRect rect, std::uint32_t radius, std::uint64_t seed);

// Makes the first blur of regions up to `width` × `height` cost what later ones cost: starts
// the shared workers blur_region would use and makes the working buffers and the memory
// of the first result ready (touched once, as fresh memory is slow to touch here; the
// result's memory serves a first region of at least half that size). Meant to run off
// the interactive path,
// e.g. on a helper thread while the first frame is drawn. Fails only when memory runs out.
Status prepare_blur(std::uint32_t width, std::uint32_t height);

// The thread count blur_region uses for a rectangle of `pixel_count` pixels.
unsigned blur_thread_count(std::uint64_t pixel_count);

// The box radius of the three box passes for a scatter radius.
std::uint32_t box_radius_for(std::uint32_t radius);

}  // namespace qv
