#include "core/memory/fresh_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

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

namespace {

// The whole pages inside [data, data + bytes): a range must start on a page, and the
// pages at its ends may hold other memory (MADV_POPULATE_WRITE writes nothing, but it is
// kept to the caller's own pages all the same).
std::pair<std::uintptr_t, std::uintptr_t> whole_pages(const void* data, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + small_page - 1) & ~(small_page - 1);
    const std::uintptr_t end = (start + bytes) & ~(small_page - 1);
    return {first, std::max(first, end)};
}

void populate(std::uintptr_t from, std::uintptr_t to) {
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace

void prefault_for_writing(void* data, std::size_t bytes) {
    if (data == nullptr) return;
    const auto [first, end] = whole_pages(data, bytes);
    populate(first, end);
}

void prefault_for_writing(WorkerPool& pool, unsigned threads, void* data, std::size_t bytes) {
    if (data == nullptr) return;
    const auto [first, end] = whole_pages(data, bytes);
    if (end == first) return;
    // Stripes along huge-page boundaries, so that no two threads fault the same page.
    const std::uintptr_t base = first & ~(huge_page - 1);
    const std::size_t stripes = (end - base + huge_page - 1) / huge_page;
    pool.run(
        stripes,
        [&](std::size_t i) {
            populate(std::max(first, base + i * huge_page), std::min(end, base + (i + 1) * huge_page));
        },
        threads);
}

void reserve_present(std::vector<std::uint8_t>& bytes, std::size_t count) {
    bytes.reserve(count);
    prefault_for_writing(bytes.data(), bytes.capacity());
}

std::vector<std::uint8_t> prefaulted_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes;
    reserve_with_huge_pages(bytes, count);
    prefault_for_writing(bytes.data(), count);
    bytes.resize(count);
    return bytes;
}

std::vector<std::uint8_t> prefaulted_bytes(WorkerPool& pool, unsigned threads, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    reserve_with_huge_pages(bytes, count);
    prefault_for_writing(pool, threads, bytes.data(), count);
    bytes.resize(count);
    return bytes;
}

}  // namespace qv
