#include "core/png/png_pipeline.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/png/png_unfilter.h"
#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

// One stream that cannot be cut decoded on two threads: one inflates the rows into a
// ring of batches, the other unfilters them and writes their pixels, a batch behind.
// Unfiltering a row needs only the row above it, so the two never wait for each other
// but when the ring is full or empty.
//
// The inflater keeps the window it copies from itself, as any streaming inflater does,
// so each batch is inflated into its slot of the ring on its own.
//
// One thread inflates, the other unfilters: each keeps its own state warm in its cache.
// The inflating thread also unfilters a batch when the ring is full and nobody else is
// unfiltering, so a thread alone (a worker that never came) decodes everything by turns,
// and no thread ever waits for work that only it could do.
class Pipeline {
public:
    Pipeline(Picture& picture, std::uint32_t rows_per_batch, unsigned slots)
        : picture_(picture),
          row_size_(picture.row_bytes + 1),
          rows_per_batch_(std::clamp<std::uint32_t>(rows_per_batch, 1, picture.height)),
          batches_((picture.height + rows_per_batch_ - 1) / rows_per_batch_),
          slots_(std::max(slots, 2u)),
          slot_bytes_(rows_per_batch_ * row_size_ + png_rows::row_pad),
          ring_(slots_ * slot_bytes_, 0),
          samples_(2 * (picture.row_bytes + 2 * png_rows::row_pad)),
          state_(std::make_unique<inflate_state>()),
          whole_{0, picture.data.size(), 2, 0, picture.height, true},
          input_(picture, whole_, *state_, input_buffer_) {
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_DEFLATE;
        previous_ = samples_.data() + png_rows::row_pad;
        current_ = previous_ + picture.row_bytes + 2 * png_rows::row_pad;
    }

    // Takes part, as the inflating thread or the unfiltering one, until the image is
    // decoded or found damaged; false when damaged.
    template <int Bpp>
    bool take_part(bool inflating) {
        while (true) {
            const std::uint32_t seen = events_.load(std::memory_order_acquire);
            if (failed_.load(std::memory_order_acquire)) return false;
            if (consumed_.load(std::memory_order_acquire) == batches_) return true;
            bool progressed = false;
            if (inflating) progressed = inflate_while_room();
            // The inflating thread takes one batch at a time, so as to go back to its own
            // work as soon as there is room.
            if (!progressed && unfiltering_.try_lock()) {
                progressed = unfilter_ready<Bpp>(inflating ? 1 : batches_);
                unfiltering_.unlock();
                // Only a thread that found the lock taken waits for its release, and only
                // while there was work under it: announcing an attempt that found nothing
                // would wake this very thread at once, round and round.
                if (progressed) announce();
            }
            if (!progressed) wait_for_event(seen);
        }
    }

private:
    std::uint8_t* slot(std::uint32_t batch) { return ring_.data() + std::size_t{batch % slots_} * slot_bytes_; }
    std::uint32_t rows_of(std::uint32_t batch) const {
        return std::min(rows_per_batch_, picture_.height - batch * rows_per_batch_);
    }
    // A thread put to sleep can take a millisecond or two to run again on a virtual
    // machine whose processor went idle meanwhile, while the inflater makes a batch every
    // fifth of a millisecond: so a wait first watches for a while, when there is a
    // processor to spare for it.
    void wait_for_event(std::uint32_t seen) {
        if (watch_before_sleeping_) {
            const auto until = std::chrono::steady_clock::now() + watch_limit;
            while (events_.load(std::memory_order_acquire) == seen) {
#if defined(__SSE2__)
                for (int i = 0; i < 32; ++i) _mm_pause();
#endif
                if (std::chrono::steady_clock::now() >= until) break;
            }
        }
        events_.wait(seen, std::memory_order_acquire);
    }
    void announce() {
        events_.fetch_add(1, std::memory_order_release);
        events_.notify_all();
    }
    void fail() {
        failed_.store(true, std::memory_order_release);
        announce();
    }

    // Inflates batches while a slot is free. Whether it made any.
    bool inflate_while_room() {
        bool made_any = false;
        while (!failed_.load(std::memory_order_relaxed)) {
            const std::uint32_t batch = produced_.load(std::memory_order_relaxed);
            if (batch == batches_ || batch - consumed_.load(std::memory_order_acquire) == slots_) break;
            if (!inflate_batch(batch)) {
                fail();
                break;
            }
            produced_.store(batch + 1, std::memory_order_release);
            announce();
            made_any = true;
        }
        return made_any;
    }

    bool inflate_batch(std::uint32_t batch) {
        std::uint8_t* rows = slot(batch);
        const std::size_t bytes = rows_of(batch) * row_size_;
        auto left = static_cast<std::uint32_t>(bytes);
        state_->next_out = rows;
        while (left > 0) {
            input_.feed();
            if (input_.damaged()) return false;
            state_->avail_out = left;
            const std::uint32_t input_before = state_->avail_in;
            if (isal_inflate(state_.get()) < 0) return false;
            if (state_->avail_out == left && state_->avail_in == input_before) return false;
            left = state_->avail_out;
        }
        adler_ = isal_adler32(adler_, rows, bytes);
        if (batch + 1 < batches_) return true;
        // After the last row the stream must end, with nothing more than its checksum.
        std::uint32_t trailer = 0;
        return makes_nothing_more(input_, *state_) && ends_the_stream(input_, *state_, trailer) && trailer == adler_;
    }

    // Unfilters up to `most` batches already inflated. Whether there was any.
    template <int Bpp>
    bool unfilter_ready(std::uint32_t most) {
        bool took_any = false;
        for (std::uint32_t taken = 0; taken < most && !failed_.load(std::memory_order_relaxed); ++taken) {
            const std::uint32_t batch = consumed_.load(std::memory_order_relaxed);
            if (batch == produced_.load(std::memory_order_acquire)) break;
            const std::uint8_t* in = slot(batch);
            const std::uint32_t first_row = batch * rows_per_batch_;
            for (std::uint32_t i = 0, rows = rows_of(batch); i < rows; ++i, in += row_size_) {
                if (in[0] > 4) {
                    fail();
                    return true;
                }
                png_rows::unfilter_row<Bpp>(in[0], in + 1, previous_, current_, picture_.row_bytes);
                png_rows::samples_to_bgra<Bpp>(
                    current_, picture_.pixels + std::size_t{first_row + i} * picture_.width * 4, picture_.width);
                std::swap(previous_, current_);
            }
            consumed_.store(batch + 1, std::memory_order_release);
            announce();
            took_any = true;
        }
        return took_any;
    }

    Picture& picture_;
    const std::size_t row_size_;  // with its filter byte
    const std::uint32_t rows_per_batch_;
    const std::uint32_t batches_;
    const unsigned slots_;
    const std::size_t slot_bytes_;  // a batch of rows and a pad
    std::vector<std::uint8_t> ring_;
    std::vector<std::uint8_t> samples_;  // two sample rows, padded on both sides, zero at first
    std::uint8_t* previous_;
    std::uint8_t* current_;
    std::unique_ptr<inflate_state> state_;
    std::vector<std::uint8_t> input_buffer_;
    std::uint32_t adler_ = 1;  // of the rows inflated so far
    const Segment whole_;
    SegmentInput input_;
    std::mutex unfiltering_;
    std::atomic<std::uint32_t> produced_{0}, consumed_{0};  // batches
    std::atomic<std::uint32_t> events_{0};
    std::atomic<bool> failed_{false};
    static constexpr std::chrono::milliseconds watch_limit{1};
    const bool watch_before_sleeping_ = available_cpu_count().value_or(1) >= 2;
};

}  // namespace

std::uint32_t pipeline_rows_per_batch(std::size_t row_bytes) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, pipeline_batch_bytes / (row_bytes + 1)));
}

std::optional<bool> decode_pipelined(Picture& picture, unsigned bytes_per_pixel, std::uint32_t rows_per_batch,
                                     unsigned slots) {
    std::optional<Pipeline> pipeline;
    try {
        pipeline.emplace(picture, rows_per_batch, slots);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::atomic<bool> damaged{false};
    shared_worker_pool().run(
        2,
        [&](std::size_t task) {
            const bool inflating = task == 0;
            const bool done =
                bytes_per_pixel == 3 ? pipeline->take_part<3>(inflating) : pipeline->take_part<4>(inflating);
            if (!done) damaged.store(true, std::memory_order_relaxed);
        },
        2);
    return !damaged.load();
}

}  // namespace qv
