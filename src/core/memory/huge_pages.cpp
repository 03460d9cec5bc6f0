/*
 * Advises huge pages for only the whole 2 MiB pages inside a range, ignoring failure.
 */
#include "core/memory/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qv {

void advise_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end rounds down, so 3 MiB starting on a boundary advises only
    // its first 2 MiB.
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (start + bytes) & ~(huge_page - 1);
    if (data == nullptr || end <= first) return;
    // Failure leaves the ordinary pages, which work, only slower.
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace qv
