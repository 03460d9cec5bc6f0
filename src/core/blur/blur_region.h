#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/geometry/pixel_rect.h"
#include "core/memory/fresh_buffer.h"
#include "core/threads/job_threads.h"

namespace qv {

class WorkerPool;

// Regions smaller than this many pixels are blurred on the calling thread alone.
inline constexpr std::uint64_t blur_parallel_min_pixels = 262'144;
inline constexpr unsigned blur_max_threads = max_job_threads;
inline constexpr std::uint32_t blur_min_radius = 3;
inline constexpr std::uint32_t blur_max_radius = 32;

// The working memory of blurs, handed by whoever blurs again and again (the editor's blur
// cache, a composite of many regions) from one blur to the next: fresh memory costs a
// fault per page on first touch here, more than a whole pass over it. A blur grows it to
// its region where it is smaller. One blur at a time may use it.
struct BlurMemory {
    // Left untouched when a blur makes them: every pass writes its rows before any reads
    // them, so new buffers are first touched by the passes, spread over their threads.
    FreshBuffer<std::uint8_t> bands;  // a band of rows per job
    FreshBuffer<std::uint8_t> second;
    FreshBuffer<std::uint16_t> sums;
    // Memory for the first result, made ready by prepare_blur_memory, which a later result
    // would take from what earlier ones gave back, already in place. Taken by the first
    // blur into a new buffer whose region needs at least half of it. With it a first 4K
    // blur after the preparation took a median 36 ms against 54 (five alternated runs of
    // five fresh processes, load average 8 to 10).
    std::vector<std::uint8_t> first_result;
};

// Blurs `rect` of an image whose rows of 4 × `image_width` bytes (B, G, R, A) are
// `pixels`: a scatter of every pixel within `radius` seeded by `seed`, then a three-times
// box blur. Returns width × height × 4 bytes with A = 255; the source is only read.
// Fails when the rectangle is empty or not inside the image, or the radius is not 3..32.
// The bytes depend only on the arguments, never on how many threads did the work, nor on
// the memory handed in. Safe to call from several threads at once, each with memory of its
// own; without `memory` the blur makes its own and frees it.
Result<std::vector<std::uint8_t>> blur_region(std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                              PixelRect rect, std::uint32_t radius, std::uint64_t seed,
                                              BlurMemory* memory = nullptr);

// The same written into `destination` instead of a new buffer: row i of the result goes to
// destination[i × destination_stride ...], nothing else is touched. The destination must
// not overlap the source pixels.
Status blur_region_into(std::span<const std::uint8_t> pixels, std::uint32_t image_width, PixelRect rect,
                        std::uint32_t radius, std::uint64_t seed, std::span<std::uint8_t> destination,
                        std::size_t destination_stride, BlurMemory* memory = nullptr);

// The same with the thread count fixed by the caller (1 to 8) and the workers taken from
// `pool`; chunks that no worker takes run on the calling thread.
Result<std::vector<std::uint8_t>> blur_region_on(WorkerPool& pool, unsigned threads,
                                                 std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                                 PixelRect rect, std::uint32_t radius, std::uint64_t seed,
                                                 BlurMemory* memory = nullptr);

// Memory with which the first blur of regions up to `width` × `height` costs what later
// ones cost: its working buffers and the memory of the first result, every page touched;
// the shared workers blur_region would use are started too. Meant to run off the
// interactive path, e.g. on a thread of its own while the user draws. Fails only when
// memory runs out.
Result<BlurMemory> prepare_blur_memory(std::uint32_t width, std::uint32_t height);

// The thread count blur_region uses for a rectangle of `pixel_count` pixels.
unsigned blur_thread_count(std::uint64_t pixel_count);

// The box radius of the three box passes for a scatter radius.
std::uint32_t box_radius_for(std::uint32_t radius);

}  // namespace qv
