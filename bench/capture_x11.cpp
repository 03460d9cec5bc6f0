// Reading the X11 root into an image, 1080p and 4K, on a private Xvfb: the one GetImage
// the capture sends (shared memory where the server offers it, else the core request)
// against the former reading in 64 KiB strips with 32 requests in flight, which tore a
// changing screen and stays here only as the yardstick. Run with
// --benchmark_enable_random_interleaving=true to alternate the variants.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "core/memory/huge_pages.h"
#include "linux/capture/capture_x11.h"
#include "linux/xcb/display_connection.h"
#include "linux/xcb/xcb_reply.h"
#include "xvfb_servers.h"

namespace {

using namespace qv;

// Reads the root as horizontal bands of whole rows, each at most 64 KiB, keeping up to 32 GetImage
// requests queued; replies are taken in the order sent, so each band's pixels append below the
// last. At 1920 wide a row is 7680 bytes, so a band is 8 rows and 1080 rows take 135 requests; at
// 3840 wide it is 4 rows and 540 requests.
Result<BgraImage> capture_in_strips() {
    constexpr std::size_t strip_bytes = 64 * 1024, strips_in_flight = 32;
    Result<DisplayConnection> display = DisplayConnection::open();
    if (!display) return fail(display.error());
    xcb_connection_t* connection = display->get();
    const xcb_screen_t* screen = display->screen();
    const std::uint16_t width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::size_t row_bytes = std::size_t{width} * 4;
    // The floor of 1 keeps one row per request when a row alone exceeds 64 KiB; the ceiling keeps
    // the count inside the request's 16-bit height.
    const auto rows_per_strip = static_cast<std::uint16_t>(std::clamp<std::size_t>(strip_bytes / row_bytes, 1, 0xFFFF));
    BgraImage image{.width = width, .height = height, .pixels = {}};
    // The whole image is reserved up front so the appends below never reallocate.
    reserve_with_huge_pages(image.pixels, row_bytes * height);
    std::deque<std::pair<xcb_get_image_cookie_t, std::uint16_t>> pending;
    std::uint32_t next_row = 0;
    auto ask_ahead = [&] {
        while (next_row < height && pending.size() < strips_in_flight) {
            // The last band is cut to the rows left, when the height is not a multiple of the band
            // height.
            const auto rows = static_cast<std::uint16_t>(std::min<std::uint32_t>(rows_per_strip, height - next_row));
            pending.emplace_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0,
                                               static_cast<std::int16_t>(next_row), width, rows, 0xFFFFFFFFu),
                                 rows);
            next_row += rows;
        }
    };
    ask_ahead();
    while (!pending.empty()) {
        const auto [cookie, rows] = pending.front();
        pending.pop_front();
        // Blocks until this band's reply arrives; a null reply abandons the capture with a
        // failure.
        XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection, cookie, nullptr));
        if (!reply) return fail("no image");
        // Reached once, when the reply just taken is the last and no request remains to send.
        if (pending.empty() && next_row >= height) display->last_request_answered();
        // Refilling before the copy lets the server answer later bands while this one is copied.
        ask_ahead();
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        const std::size_t at = image.pixels.size();
        image.pixels.insert(image.pixels.end(), data, data + xcb_get_image_data_length(reply.get()));
        // Sets the fourth byte of every newly appended pixel to 255, counting from the first new
        // pixel; this assumes each reply holds whole 4-byte pixels.
        for (std::size_t i = at + 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    }
    return image;
}

// The three captures compared: the strips above, `capture_x11`, and `grab_x11_root` used without
// converting into a `BgraImage`.
enum class Way { Strips, OneRequest, OneRequestNoCopy };

// Arguments: width, height, whether the server offers shared memory.
void BM_X11Capture(benchmark::State& state, Way way) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool shared_memory = state.range(2) != 0;
    const auto display = bench::xvfb_display(width, height, shared_memory ? 0 : 1, shared_memory);
    if (!display) return state.SkipWithError("no Xvfb");
    ::setenv("DISPLAY", display->c_str(), 1);
    for (auto _ : state) {
        std::size_t bytes = 0;
        if (way == Way::OneRequestNoCopy) {
            Result<X11Screenshot> shot = grab_x11_root();
            if (!shot) return state.SkipWithError(shot.error().display().c_str());
            bytes = shot->pixels().size();
        } else {
            Result<BgraImage> image = way == Way::Strips ? capture_in_strips() : capture_x11();
            if (!image) return state.SkipWithError(image.error().display().c_str());
            bytes = image->pixels.size();
        }
        // The byte count is kept alive so the capture cannot be optimised away.
        benchmark::DoNotOptimize(bytes);
    }
}

// Four cases per variant, those with shared memory first, each repeated five times with only the
// aggregates reported.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "shm"});
    for (int shm : {1, 0}) {
        b->Args({1920, 1080, shm});
        b->Args({3840, 2160, shm});
    }
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK_CAPTURE(BM_X11Capture, strips, Way::Strips)->Apply(sizes);
BENCHMARK_CAPTURE(BM_X11Capture, one_request, Way::OneRequest)->Apply(sizes);
BENCHMARK_CAPTURE(BM_X11Capture, one_request_without_copy, Way::OneRequestNoCopy)->Apply(sizes);
