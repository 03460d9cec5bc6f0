#include "core/large_page_buffer.h"

#include <sys/mman.h>

namespace qv {

std::vector<std::uint8_t> large_page_buffer(std::size_t bytes) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(bytes);
    // Reserving does not touch the memory yet, so the advice still decides how it is backed.
    const std::uintptr_t page = 4096;
    const auto first = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t start = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    return buffer;
}

}  // namespace qv
