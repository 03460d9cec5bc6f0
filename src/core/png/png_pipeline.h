#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/png/png_image_data.h"

namespace qv {

// One stream that cannot be cut, decoded on two threads: one inflates the rows into a ring
// of batches of `rows_per_batch` rows (`slots` of them, at least 2), the other unfilters
// them and writes their pixels, a batch behind. Nothing when memory runs out; otherwise
// whether the image decoded (false: damaged).
std::optional<bool> decode_pipelined(Picture& picture, unsigned bytes_per_pixel, std::uint32_t rows_per_batch,
                                     unsigned slots);

// Batches of about this size: large enough that handing one over is nothing beside its
// work, small enough that a batch is still in the cache when the other thread unfilters it.
inline constexpr std::size_t pipeline_batch_bytes = 256 * 1024;
inline constexpr unsigned pipeline_slots = 8;

std::uint32_t pipeline_rows_per_batch(std::size_t row_bytes);

}  // namespace qv
