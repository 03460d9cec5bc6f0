#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace qv {

class WorkerPool;

// A buffer of `count` elements left as the system gives them, untouched: for working
// memory that is written whole before it is read, where clearing it first would only be
// a slow first touch on one thread. It starts on a huge-page boundary and is advised as
// huge pages from end to end. Throws std::bad_alloc when memory runs out.
template <class T>
class FreshBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    FreshBuffer() = default;
    explicit FreshBuffer(std::size_t count);

    T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(T* p) const;
    };
    std::unique_ptr<T, Free> data_;
    std::size_t size_ = 0;
};

// Raw memory for FreshBuffer: aligned to 2 MiB, advised as huge pages.
void* allocate_fresh(std::size_t bytes);
void free_fresh(void* data);

template <class T>
FreshBuffer<T>::FreshBuffer(std::size_t count)
    : data_(static_cast<T*>(allocate_fresh(count * sizeof(T)))), size_(count) {}

template <class T>
void FreshBuffer<T>::Free::operator()(T* p) const {
    free_fresh(p);
}

// Makes every page of [data, data + bytes) present and writable before the caller writes
// it. On these machines a page fault costs far more than the work done on a page: one
// call into the system for a whole range costs less than a fault per page, and spread
// over several threads less again. Advice only: where the system cannot do it, the pages
// are touched when first written, as without it.
void prefault_for_writing(void* data, std::size_t bytes);
// The same on up to `threads` threads of `pool`.
void prefault_for_writing(WorkerPool& pool, unsigned threads, void* data, std::size_t bytes);

// Reserves room for `count` bytes in an empty `bytes` and makes it present, so that
// appending them is not a fault per page. In small pages: in a fresh process, the 5.7 MB
// of a 4K PNG took 2-21 ms (median 10) to make present as huge pages, 2.6-4.5 ms as small
// ones; later calls take the same either way. Throws what reserve throws.
void reserve_present(std::vector<std::uint8_t>& bytes, std::size_t count);

// `count` bytes of new memory, advised as huge pages and made present before they are
// cleared, so that clearing them is not a fault per page. Throws what a vector's
// allocation throws.
std::vector<std::uint8_t> prefaulted_bytes(std::size_t count);
// The same with the pages made present on up to `threads` threads of `pool`.
std::vector<std::uint8_t> prefaulted_bytes(WorkerPool& pool, unsigned threads, std::size_t count);

}  // namespace qv
