#pragma once

#include <cstddef>
#include <vector>

namespace qv {

// The first touch of fresh memory costs a page fault per 4 KiB page, which on these
// machines costs more than most work done on a frame-sized buffer; asking for huge pages
// makes it one fault per 2 MiB. Advice only: where the kernel has no transparent huge
// pages, or the range holds no whole huge page, nothing changes.
void advise_huge_pages(const void* data, std::size_t bytes);

// Reserves room for `count` elements in an empty `buffer` with that advice given before
// any of it is touched. Throws what reserve throws.
template <class T>
void reserve_with_huge_pages(std::vector<T>& buffer, std::size_t count) {
    buffer.reserve(count);
    advise_huge_pages(buffer.data(), buffer.capacity() * sizeof(T));
}

}  // namespace qv
