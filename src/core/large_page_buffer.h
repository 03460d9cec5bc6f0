#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// An empty byte buffer able to take `bytes` without moving, whose pages the kernel may back
// with large pages. First touch of fresh memory is slow on these machines, page by page:
// a frame-sized buffer filled once costs a fraction of that with large pages. Only advice:
// where it is not taken the buffer works the same.
std::vector<std::uint8_t> large_page_buffer(std::size_t bytes);

}  // namespace qv
