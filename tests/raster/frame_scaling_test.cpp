#include "raster/present/frame_scaling.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

Pixmap noise_frame(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 random(seed);
    Pixmap p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(random());
    return p;
}

std::vector<std::uint32_t> scaled(const Pixmap& frame, std::uint32_t ww, std::uint32_t wh, std::uint32_t x = 0,
                                  std::uint32_t width = 0) {
    if (width == 0) width = ww - x;
    FrameScaler scaler(frame, ww, wh, x, width);
    std::vector<std::uint32_t> out(std::size_t{width} * wh, 0xDEAD'BEEF);
    for (std::uint32_t y = 0; y < wh; ++y) scaler.row(y, out.data() + std::size_t{y} * width);
    return out;
}

// Channel `c` (0 blue, 1 green, 2 red) of window pixel (x, y) as the exact mean of the frame
// area it covers; where the window is larger, of the nearest frame pixel.
double area_mean(const Pixmap& f, std::uint32_t ww, std::uint32_t wh, std::uint32_t x, std::uint32_t y, int c) {
    auto cover = [](std::uint32_t frame_len, std::uint32_t window_len, std::uint32_t i) {
        if (window_len >= frame_len) {
            const double at = std::floor(double(i) * frame_len / window_len);
            return std::pair{at, at + 1};
        }
        return std::pair{double(i) * frame_len / window_len, double(i + 1) * frame_len / window_len};
    };
    const auto [x0, x1] = cover(f.width, ww, x);
    const auto [y0, y1] = cover(f.height, wh, y);
    double sum = 0;
    for (std::uint32_t fy = std::uint32_t(y0); fy < y1; ++fy)
        for (std::uint32_t fx = std::uint32_t(x0); fx < x1; ++fx) {
            const double wx = std::min<double>(fx + 1, x1) - std::max<double>(fx, x0);
            const double wy = std::min<double>(fy + 1, y1) - std::max<double>(fy, y0);
            sum += wx * wy * f.pixels[(std::size_t{fy} * f.width + fx) * 4 + c];
        }
    return sum / ((x1 - x0) * (y1 - y0));
}

TEST(ScaleTaps, WeightsCoverEachWindowPixelsStretchOfTheFrame) {
    struct Case {
        std::uint32_t frame, window, index, first;
        std::vector<std::uint16_t> weights;
    };
    const Case cases[] = {
        {8, 8, 5, 5, {256}},           // same length: a copy
        {8, 4, 3, 6, {128, 128}},      // halving
        {3, 2, 0, 0, {171, 85}},       // a frame pixel and a half
        {3, 2, 1, 1, {85, 171}},       //
        {5, 2, 1, 2, {51, 103, 102}},  // the stretch [2.5, 5)
        {4, 8, 5, 2, {256}},           // enlarging repeats the nearest pixel
        {4, 8, 7, 3, {256}},           //
        {1000, 1, 0, 0, {}},           // everything into one pixel: checked below
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> weights(max_scale_taps(c.frame, c.window));
        const ScaleTaps taps = scale_taps(c.frame, c.window, c.index, weights.data());
        EXPECT_EQ(taps.first, c.first) << c.frame << " -> " << c.window << " @" << c.index;
        if (c.weights.empty()) {
            EXPECT_EQ(taps.count, c.frame);
        } else {
            weights.resize(taps.count);
            EXPECT_EQ(weights, c.weights) << c.frame << " -> " << c.window << " @" << c.index;
        }
    }

    // For every pair of lengths: one whole unit per window pixel, the taps inside the frame
    // and the room given, and every frame pixel feeding some window pixel when shrinking.
    for (std::uint32_t frame = 1; frame <= 40; ++frame)
        for (std::uint32_t window = 1; window <= 40; ++window) {
            std::vector<std::uint16_t> weights(max_scale_taps(frame, window));
            std::uint32_t next = 0;
            for (std::uint32_t i = 0; i < window; ++i) {
                const ScaleTaps taps = scale_taps(frame, window, i, weights.data());
                ASSERT_LE(taps.count, weights.size()) << frame << " -> " << window << " @" << i;
                ASSERT_LE(taps.first + taps.count, frame) << frame << " -> " << window << " @" << i;
                ASSERT_EQ(std::accumulate(weights.begin(), weights.begin() + taps.count, 0u), ScaleTaps::unit)
                    << frame << " -> " << window << " @" << i;
                if (window < frame) {
                    ASSERT_LE(taps.first, next) << frame << " -> " << window << " @" << i;
                    next = taps.first + taps.count;
                }
            }
            if (window < frame) {
                ASSERT_EQ(next, frame) << frame << " -> " << window;
            }
        }
}

// A shrunk frame shows, per window pixel, the mean of the frame area under it: exactly (to
// the nearest) for a copy and the common halving, within a step beyond the rounding
// otherwise. Runs of columns that start anywhere and end at any width give the same words as
// the whole row.
TEST(FrameScaler, ShowsTheMeanOfTheAreaUnderEachWindowPixel) {
    struct Case {
        std::uint32_t fw, fh, ww, wh;
    };
    const Case cases[] = {
        {13, 7, 13, 7},    // the same size: a copy
        {38, 22, 19, 11},  // halving, odd window sizes
        {64, 8, 32, 4},    // halving, whole vector steps
        {30, 21, 20, 14},  // 3 : 2
        {50, 40, 21, 17},  // no simple ratio
        {40, 30, 13, 30},  // shrinking one way only
        {10, 10, 25, 4},   // enlarging across, shrinking down
        {9, 9, 1, 1},      // a single window pixel
    };
    for (const Case& c : cases) {
        const Pixmap frame = noise_frame(c.fw, c.fh, c.fw * 100 + c.ww);
        const std::vector<std::uint32_t> whole = scaled(frame, c.ww, c.wh);
        const bool exact = (c.fw == 2 * c.ww && c.fh == 2 * c.wh) || (c.fw == c.ww && c.fh == c.wh);
        for (std::uint32_t y = 0; y < c.wh; ++y)
            for (std::uint32_t x = 0; x < c.ww; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const double want = area_mean(frame, c.ww, c.wh, x, y, ch);
                    const int got = int(whole[std::size_t{y} * c.ww + x] >> (8 * ch) & 0xFF);
                    if (exact) {
                        ASSERT_EQ(got, int(std::floor(want + 0.5)))
                            << c.fw << "x" << c.fh << " -> " << c.ww << "x" << c.wh << " at " << x << "," << y;
                    } else {
                        ASSERT_NEAR(got, want, 1.5)
                            << c.fw << "x" << c.fh << " -> " << c.ww << "x" << c.wh << " at " << x << "," << y;
                    }
                }
        for (std::uint32_t y = 0; y < c.wh; ++y) ASSERT_EQ(whole[std::size_t{y} * c.ww] >> 24, 0u);

        for (std::uint32_t x = 0; x < c.ww; x += 3)
            for (std::uint32_t width : {1u, 4u, 5u, c.ww - x}) {
                if (width == 0 || x + width > c.ww) continue;
                const std::vector<std::uint32_t> part = scaled(frame, c.ww, c.wh, x, width);
                for (std::uint32_t y = 0; y < c.wh; ++y)
                    for (std::uint32_t i = 0; i < width; ++i)
                        ASSERT_EQ(part[std::size_t{y} * width + i], whole[std::size_t{y} * c.ww + x + i])
                            << c.fw << "x" << c.fh << " -> " << c.ww << "x" << c.wh << " columns " << x << "+" << width;
            }
    }
}

// What nearest sampling got wrong on a half-size window: a one-pixel line on an odd column
// vanished and a fine checker turned into one of its colours.
TEST(FrameScaler, ThinLinesAndFinePatternsSurviveHalving) {
    Pixmap frame{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
    for (std::uint32_t y = 0; y < 8; ++y) {
        std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * 8 + 3) * 4;
        p[0] = p[1] = p[2] = 0;  // a black line down column 3
        for (std::uint32_t x = 4; x < 8; ++x)
            if ((x + y) % 2) std::fill_n(frame.pixels.data() + (std::size_t{y} * 8 + x) * 4, 3, 0);
    }
    const std::vector<std::uint32_t> out = scaled(frame, 4, 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(out[y * 4 + 0], 0x00FFFFFFu) << y;
        EXPECT_EQ(out[y * 4 + 1], 0x00808080u) << y;  // (0 + 0 + 255 + 255 + 2) / 4
        EXPECT_EQ(out[y * 4 + 2], 0x00808080u) << y;
        EXPECT_EQ(out[y * 4 + 3], 0x00808080u) << y;
    }
}

// Changing any one frame pixel changes no window pixel outside the rectangle it is mapped to,
// and that rectangle is never larger than the window pixels it can reach.
TEST(WindowPixelsOf, HoldsEveryWindowPixelAChangeCanReach) {
    struct Case {
        std::uint32_t fw, fh, ww, wh;
    };
    const Case cases[] = {{12, 10, 12, 10}, {12, 10, 6, 5}, {12, 10, 8, 7}, {6, 5, 13, 11}, {12, 10, 5, 13}};
    for (const Case& c : cases) {
        Pixmap frame = noise_frame(c.fw, c.fh, 7);
        const std::vector<std::uint32_t> before = scaled(frame, c.ww, c.wh);
        for (std::uint32_t fy = 0; fy < c.fh; ++fy)
            for (std::uint32_t fx = 0; fx < c.fw; ++fx) {
                std::uint8_t* p = frame.pixels.data() + (std::size_t{fy} * c.fw + fx) * 4;
                const std::uint8_t kept = p[1];
                p[1] = kept < 128 ? 255 : 0;  // green by at least 128: every pixel it weighs in shows it
                const std::vector<std::uint32_t> after = scaled(frame, c.ww, c.wh);
                p[1] = kept;
                const PixelRect reach = window_pixels_of({fx, fy, 1, 1}, c.fw, c.fh, c.ww, c.wh);
                PixelRect changed{c.ww, c.wh, 0, 0};
                std::uint32_t x1 = 0, y1 = 0;
                for (std::uint32_t y = 0; y < c.wh; ++y)
                    for (std::uint32_t x = 0; x < c.ww; ++x)
                        if (before[std::size_t{y} * c.ww + x] != after[std::size_t{y} * c.ww + x]) {
                            changed.x = std::min(changed.x, x), changed.y = std::min(changed.y, y);
                            x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
                        }
                ASSERT_NE(x1, 0u) << c.fw << "x" << c.fh << " -> " << c.ww << "x" << c.wh << ": frame pixel " << fx
                                  << "," << fy << " shows nowhere";
                changed.width = x1 - changed.x, changed.height = y1 - changed.y;
                // Weights can round a frame pixel's share in a window pixel to nothing, so the
                // change may show on fewer pixels than it reaches: never on more.
                ASSERT_GE(changed.x, reach.x) << fx << "," << fy;
                ASSERT_GE(changed.y, reach.y) << fx << "," << fy;
                ASSERT_LE(x1, reach.x + reach.width) << fx << "," << fy;
                ASSERT_LE(y1, reach.y + reach.height) << fx << "," << fy;
                ASSERT_LE(reach.width, c.ww >= c.fw ? (c.ww + c.fw - 1) / c.fw : 2u) << fx << "," << fy;
                ASSERT_LE(reach.height, c.wh >= c.fh ? (c.wh + c.fh - 1) / c.fh : 2u) << fx << "," << fy;
            }
    }

    // Empty and out-of-frame rectangles reach nothing.
    EXPECT_TRUE(window_pixels_of({3, 3, 0, 4}, 12, 10, 6, 5).empty());
    EXPECT_TRUE(window_pixels_of({20, 3, 4, 4}, 12, 10, 6, 5).empty());
    EXPECT_EQ(window_pixels_of({0, 0, 12, 10}, 12, 10, 5, 13), (PixelRect{0, 0, 5, 13}));
}

}  // namespace
}  // namespace qv
