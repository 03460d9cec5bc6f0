/*
 * Checks blur_region, blur_region_into and blur_region_on against a slow reference written
 * directly from the blur's two stages: a seeded per-pixel scatter inside the rectangle, then three
 * rounds of horizontal and vertical box averaging. Other tests cover reuse of BlurMemory across
 * calls, the box-radius table, a uniform input, seed determinism and the rejection of bad
 * rectangles, buffers and radii. Further tests require identical bytes at every thread count, when
 * pinned to one CPU and on a pool constructed with zero workers. The last test checks the row
 * stride and padding of blur_region_into.
 */
#include "core/blur/blur_region.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

// A source with detail in every channel so that scatter and box passes both show.
std::vector<std::uint8_t> patterned_pixels(std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel, rows laid out one after another, so pixel (x, y) starts at byte (y *
    // width + x) * 4.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // The state wraps in 32 bits and only its top byte feeds green, which gives noise-like
        // values that a wrong scatter offset would expose.
        state = state * 1103515245u + 12345u;
        const std::size_t x = (i / 4) % width, y = (i / 4) / width;
        // Red is a gradient that wraps modulo 256 through the uint8 cast, so it changes smoothly
        // along rows and columns.
        pixels[i] = static_cast<std::uint8_t>(x * 7 + y);
        pixels[i + 1] = static_cast<std::uint8_t>(state >> 24);
        // Blue alternates between 250 and 5 in cells 5 columns wide and 3 rows tall, giving sharp
        // edges for the box passes to soften.
        pixels[i + 2] = static_cast<std::uint8_t>((x / 5 + y / 3) % 2 ? 250 : 5);
        pixels[i + 3] = static_cast<std::uint8_t>(x + y);  // alpha is not trusted by the blur
    }
    return pixels;
}

// Written from the description of the blur, the slow obvious way: every box window summed
// anew and divided, every column pass over the whole column.
std::vector<std::uint8_t> reference_blur(const std::vector<std::uint8_t>& image, std::uint32_t image_width,
                                         PixelRect rect, std::uint32_t r, std::uint64_t seed) {
    // Adds a constant, then runs two xor-shift-and-multiply rounds and a final xor-shift; the
    // result depends only on the input, so equal seeds give equal scatter.
    auto mix = [](std::uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4), tmp(out.size());
    const std::uint64_t s = mix(seed), n = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // x goes in the high half and y in the low half, so each position in the rectangle
            // hashes a distinct value.
            std::uint64_t hash = mix(s ^ ((std::uint64_t(x) << 32) | std::uint64_t(y)));
            // Multiplying a 32-bit half by n and shifting right by 32 maps it evenly into [0, n):
            // a half of 0x80000000 with n = 7 gives 3, which is offset 0 once r = 3 is subtracted.
            int dx = int(((hash & 0xFFFFFFFF) * n) >> 32), dy = int(((hash >> 32) * n) >> 32);
            // The clamp is to the rectangle, not the image, so the scatter never reads pixels
            // outside the region being blurred.
            int sx = std::clamp(x + dx - int(r), 0, w - 1), sy = std::clamp(y + dy - int(r), 0, h - 1);
            // Only the three colour channels are copied; alpha becomes 255 on the next line
            // whatever the source alpha was.
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y) * w + x) * 4 + c] =
                    image[((rect.y + sy) * std::size_t(image_width) + rect.x + sx) * 4 + c];
            out[(std::size_t(y) * w + x) * 4 + 3] = 255;
        }
    }
    // The box radius by scatter radius, as tabulated.
    const int first_radius_of_box[] = {0, 3, 5, 7, 10, 12, 14, 17, 19, 21, 24, 26, 28, 31};
    // b is the last table index whose first radius is at most r: r = 9 stops at index 3 (entry 7,
    // since the next entry is 10), giving a 7-pixel window.
    int b = 0;
    while (b + 1 < 14 && int(r) >= first_radius_of_box[b + 1]) ++b;
    const int window = 2 * b + 1;
    auto box = [&](const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst, bool rows) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = -b; k <= b; ++k) {
                        // Clamping repeats the edge pixel of the region for window positions that
                        // fall past it, in whichever direction the pass runs.
                        int sx = rows ? std::clamp(x + k, 0, w - 1) : x, sy = rows ? y : std::clamp(y + k, 0, h - 1);
                        sum += src[(std::size_t(sy) * w + sx) * 4 + c];
                    }
                    // Adding b before dividing by the odd window rounds to the nearest value with
                    // no ties: a sum of 10 over a window of 3 gives 11 / 3 = 3.
                    dst[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t((sum + b) / window);
                }
    };
    // Each round goes rows into tmp, then columns back into out, so after three rounds the result
    // is in out.
    for (int round = 0; round < 3; ++round) {
        box(out, tmp, true);
        box(tmp, out, false);
    }
    return out;
}

TEST(BlurRegion, MatchesTheStraightforwardBlur) {
    const std::uint32_t width = 90, height = 70;
    const auto image = patterned_pixels(width, height);
    struct Case {
        PixelRect rect;
        std::uint32_t radius;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {{10, 5, 60, 40}, 3, 1},  {{0, 0, 90, 70}, 19, 0xFFFFFFFFFFFFFFFFull},  // whole image, large radius
        {{30, 20, 1, 37}, 7, 42},                                               // one column: only rows are shuffled
        {{5, 60, 80, 1}, 32, 42},                                               // one row
        {{88, 68, 2, 2}, 32, 7},                                                // windows far larger than the region
        {{2, 3, 41, 29}, 12, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height
                                        << " r=" << c.radius);
        auto blurred = blur_region(image, width, c.rect, c.radius, c.seed);
        ASSERT_TRUE(blurred.has_value()) << blurred.error().debug();
        EXPECT_EQ(*blurred, reference_blur(image, width, c.rect, c.radius, c.seed));
    }
}

// Memory handed from blur to blur (made ready ahead, larger than the region, and holding
// an earlier blur's bytes) changes nothing in the result; the first result made ready,
// larger than that result, is the one the first blur fills.
TEST(BlurRegion, MemoryHandedInGivesTheSameBytes) {
    const std::uint32_t width = 90, height = 70;
    const auto image = patterned_pixels(width, height);
    const PixelRect rect{3, 4, 77, 61};
    const auto large = patterned_pixels(1200, 900);
    // This region is much larger than rect, so the memory filled by the first blur is larger than
    // the second blur needs.
    const PixelRect most{20, 10, 1100, 800};
    // Preparing for a 0 × 0 image must succeed and reserve no result buffer.
    Result<BlurMemory> nothing = prepare_blur_memory(0, 0);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->first_result.empty());
    Result<BlurMemory> prepared = prepare_blur_memory(1200, 900);
    ASSERT_TRUE(prepared);
    // Taken before the move so the test can check that the first blur writes its result straight
    // into the prepared buffer.
    const std::uint8_t* prepared_result = prepared->first_result.data();
    struct Case {
        const char* name;
        BlurMemory memory;
        const std::uint8_t* first_result;  // where the first blur's result must be
    } cases[] = {{"made ready ahead", std::move(*prepared), prepared_result}, {"empty at first", {}, nullptr}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = blur_region(large, 1200, most, 32, 5, &c.memory);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, reference_blur(large, 1200, most, 32, 5));
        // The empty-at-first case has no buffer address to compare.
        if (c.first_result) {
            EXPECT_EQ(first->data(), c.first_result);
        }
        // The memory now holds the large blur's bytes and is larger than this region, yet the
        // output must still match the reference exactly.
        auto blurred = blur_region(image, width, rect, 9, 3, &c.memory);
        ASSERT_TRUE(blurred.has_value());
        EXPECT_EQ(*blurred, reference_blur(image, width, rect, 9, 3));
        std::vector<std::uint8_t> into(std::size_t{rect.width} * rect.height * 4);
        // With a stride of exactly width * 4 the destination is packed, so it must equal the
        // vector that blur_region returned.
        ASSERT_TRUE(blur_region_into(image, width, rect, 9, 3, into, std::size_t{rect.width} * 4, &c.memory));
        EXPECT_EQ(into, *blurred);
    }
}

TEST(BlurRegion, BoxRadiusFollowsTheTable) {
    // r 3–4 → 1, 5–6 → 2, 7–9 → 3, ... 31–32 → 13.
    const std::uint32_t first_radius[] = {3, 5, 7, 10, 12, 14, 17, 19, 21, 24, 26, 28, 31, 33};
    // The final entry, 33, only closes the range for b = 13, so radii 31 and 32 are both checked.
    for (std::uint32_t b = 1; b <= 13; ++b)
        for (std::uint32_t r = first_radius[b - 1]; r < first_radius[b]; ++r)
            EXPECT_EQ(box_radius_for(r), b) << "radius " << r;
}

TEST(BlurRegion, UniformAreaStaysUniformAndOpaque) {
    std::vector<std::uint8_t> image(64 * 64 * 4);
    for (std::size_t i = 0; i < image.size(); i += 4) {
        // Alpha is 0 everywhere, so the opaque output below shows that alpha is replaced rather
        // than averaged.
        image[i] = 200, image[i + 1] = 17, image[i + 2] = 0, image[i + 3] = 0;
    }
    // Every window over a uniform image averages to the same value, so each colour byte must stay
    // exact after scatter and rounding.
    auto blurred = blur_region(image, 64, {3, 4, 50, 40}, 13, 5);
    ASSERT_TRUE(blurred.has_value());
    ASSERT_EQ(blurred->size(), 50u * 40 * 4);
    for (std::size_t i = 0; i < blurred->size(); i += 4) {
        ASSERT_EQ((*blurred)[i], 200);
        ASSERT_EQ((*blurred)[i + 1], 17);
        ASSERT_EQ((*blurred)[i + 2], 0);
        ASSERT_EQ((*blurred)[i + 3], 255);
    }
}

TEST(BlurRegion, SeedChangesTheScatter) {
    const auto image = patterned_pixels(40, 40);
    // Two runs with seed 1 must match byte for byte; seed 2 must move at least one pixel
    // differently.
    auto first = blur_region(image, 40, {0, 0, 40, 40}, 10, 1);
    auto again = blur_region(image, 40, {0, 0, 40, 40}, 10, 1);
    auto other = blur_region(image, 40, {0, 0, 40, 40}, 10, 2);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(*first, *again);
    EXPECT_NE(*first, *other);
}

TEST(BlurRegion, RejectsRectanglesOutsideTheImageAndBadRadii) {
    const auto image = patterned_pixels(20, 10);
    struct Case {
        std::span<const std::uint8_t> pixels;
        std::uint32_t image_width;
        PixelRect rect;
        std::uint32_t radius;
    };
    const Case cases[] = {
        {image, 20, {15, 0, 6, 5}, 3},                                      // one column past the right edge
        {image, 20, {0, 6, 5, 5}, 3},                                       // one row past the bottom
        {image, 20, {0xFFFFFFF0u, 0, 0x20, 1}, 3},                          // x + width wraps in 32 bits
        {image, 20, {0, 0xFFFFFFFFu, 1, 2}, 3},                             // y + height wraps in 32 bits
        {std::span(image).first(image.size() - 1), 20, {0, 0, 20, 10}, 3},  // buffer one byte short
        {image, 0, {0, 0, 1, 1}, 3},
        {image, 20, {0, 0, 0, 5}, 3},
        {image, 20, {0, 0, 5, 0}, 3},
        {image, 20, {0, 0, 5, 5}, 2},
        {image, 20, {0, 0, 5, 5}, 33},
    };
    for (const auto& c : cases) {
        auto blurred = blur_region(c.pixels, c.image_width, c.rect, c.radius, 1);
        EXPECT_FALSE(blurred.has_value())
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height << " r=" << c.radius;
    }
    // 15 + 5 = 20 and 5 + 5 = 10 reach the image edges exactly, so this rectangle is accepted
    // where the cases above are refused.
    EXPECT_TRUE(blur_region(image, 20, {15, 5, 5, 5}, 3, 1).has_value());  // exactly up to both edges
}

// Large enough for the threaded path, with a height that does not divide evenly.
constexpr std::uint32_t big_width = 640, big_height = 611;

TEST(BlurRegion, BytesDoNotDependOnTheThreadCount) {
    const auto image = patterned_pixels(big_width, big_height);
    const PixelRect rect{20, 5, 600, 600};
    // Constructed with 0, this pool serves as the single-threaded baseline and also as the pool on
    // which every chunk runs on the caller.
    WorkerPool one(0);
    // A middling and the largest box window, whose sums chunks carry on or start afresh.
    for (std::uint32_t radius : {17u, 32u}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        // This one-thread result is the expected bytes for every other thread count and pool
        // below.
        auto expected = blur_region_on(one, 1, image, big_width, rect, radius, 77);
        ASSERT_TRUE(expected.has_value());
        for (unsigned threads = 2; threads <= 8; ++threads) {
            auto blurred = blur_region_on(shared_worker_pool(), threads, image, big_width, rect, radius, 77);
            ASSERT_TRUE(blurred.has_value());
            EXPECT_TRUE(*blurred == *expected) << threads << " threads";
        }
        // A pool whose workers could not be started runs every chunk on the calling thread:
        // the first job carries its window sums through its own chunks, then takes every
        // other job's chunks from their ends and starts each afresh.
        for (unsigned threads : {2u, 3u, 8u}) {
            auto alone = blur_region_on(one, threads, image, big_width, rect, radius, 77);
            ASSERT_TRUE(alone.has_value());
            EXPECT_TRUE(*alone == *expected) << threads << " threads on the caller alone";
        }
        // blur_region picks its own thread count, which for this region size may take the threaded
        // path.
        auto automatic = blur_region(image, big_width, rect, radius, 77);
        ASSERT_TRUE(automatic.has_value());
        EXPECT_TRUE(*automatic == *expected);
    }
}

TEST(BlurRegion, SameBytesWhenPinnedToOneCpu) {
    const auto image = patterned_pixels(big_width, big_height);
    const PixelRect rect{0, 0, 640, 611};
    auto before = blur_region(image, big_width, rect, 9, 3);
    ASSERT_TRUE(before.has_value());

    // The current affinity is saved so it can be restored before any assertion that could end the
    // test early.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t only_first;
    CPU_ZERO(&only_first);
    // The saved set is scanned for its lowest CPU; the loop assumes the set is not empty.
    int first_cpu = 0;
    while (!CPU_ISSET(first_cpu, &saved)) ++first_cpu;
    CPU_SET(first_cpu, &only_first);
    ASSERT_EQ(sched_setaffinity(0, sizeof only_first, &only_first), 0);
    const auto cpus = available_cpu_count();
    const unsigned threads = blur_thread_count(std::uint64_t{rect.width} * rect.height);
    auto pinned = blur_region(image, big_width, rect, 9, 3);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);

    EXPECT_EQ(cpus, 1u);
    EXPECT_EQ(threads, 1u);
    ASSERT_TRUE(pinned.has_value());
    EXPECT_TRUE(*pinned == *before);
}

TEST(BlurRegion, ThreadsOnlyForLargeRegions) {
    // 262,143 pixels is one below the threshold, so it always gets one thread; from 262,144 up the
    // count is capped at 8 and at the available CPUs.
    EXPECT_EQ(blur_thread_count(262'143), 1u);
    const unsigned large = blur_thread_count(262'144);
    EXPECT_GE(large, 1u);
    EXPECT_LE(large, 8u);
    EXPECT_EQ(large, std::min(8u, available_cpu_count().value_or(1)));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(BlurRegion, IntoWritesOnlyTheRowsOfTheDestination) {
    const std::uint32_t width = 50, height = 40;
    std::vector<std::uint8_t> image(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 % 251);
    const PixelRect rect{7, 5, 30, 20};
    auto expected = blur_region(image, width, rect, 9, 4);
    ASSERT_TRUE(expected.has_value());

    // 144 bytes per row: the rectangle's 30 × 4 = 120 pixel bytes plus 24 bytes of padding that
    // must stay untouched.
    const std::size_t stride = 30 * 4 + 24;
    // The 0xAB fill shows any write past the 120 pixel bytes of a row.
    std::vector<std::uint8_t> destination(stride * 20, 0xAB);
    ASSERT_TRUE(blur_region_into(image, width, rect, 9, 4, destination, stride).has_value());
    for (std::size_t row = 0; row < 20; ++row) {
        EXPECT_TRUE(std::equal(destination.begin() + row * stride, destination.begin() + row * stride + 120,
                               expected->begin() + row * 120))
            << "row " << row;
        EXPECT_TRUE(std::all_of(destination.begin() + row * stride + 120, destination.begin() + (row + 1) * stride,
                                [](std::uint8_t byte) { return byte == 0xAB; }))
            << "padding of row " << row;
    }
    // A destination one byte short, or with rows narrower than the rectangle, is refused.
    std::vector<std::uint8_t> short_destination(stride * 19 + 119);
    // The last row needs 120 bytes after 19 full strides, so 119 is one byte short.
    EXPECT_FALSE(blur_region_into(image, width, rect, 9, 4, short_destination, stride).has_value());
    // A stride of 119 is narrower than one 120-byte row of the rectangle.
    EXPECT_FALSE(blur_region_into(image, width, rect, 9, 4, destination, 119).has_value());
}

}  // namespace
}  // namespace qv
