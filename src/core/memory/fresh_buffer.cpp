#include "core/memory/fresh_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/memory/huge_pages.h"
#include "core/threads/worker_pool.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace qv {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;

}  // namespace

void* allocate_fresh(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes > SIZE_MAX - huge_page) throw std::bad_alloc();
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* data = std::aligned_alloc(huge_page, rounded);
    if (data == nullptr) throw std::bad_alloc();
    advise_huge_pages(data, rounded);
    return data;
}

void free_fresh(void* data) { std::free(data); }

void prefault_for_writing(WorkerPool& pool, unsigned threads, void* data, std::size_t bytes) {
    if (data == nullptr || bytes == 0) return;
    // Whole pages inside the range only: the pages at its ends may be shared with other
    // memory, which is never written here (MADV_POPULATE_WRITE writes nothing, it only
    // makes the pages present and writable, but a range must start on a page).
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + small_page - 1) & ~(small_page - 1);
    const std::uintptr_t end = (start + bytes) & ~(small_page - 1);
    if (end <= first) return;
    // Stripes along huge-page boundaries, so that no two threads fault the same page.
    const std::uintptr_t base = first & ~(huge_page - 1);
    const std::size_t stripes = (end - base + huge_page - 1) / huge_page;
    pool.run(
        stripes,
        [&](std::size_t i) {
            const std::uintptr_t from = std::max(first, base + i * huge_page);
            const std::uintptr_t to = std::min(end, base + (i + 1) * huge_page);
            if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        },
        threads);
}

}  // namespace qv
