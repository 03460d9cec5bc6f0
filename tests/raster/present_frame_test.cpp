/*
 * Tests present_frame, which turns a BGRA Pixmap into the presenter's 32-bit words, compares it
 * with what the acquired buffer shows to find one damage rectangle, and keeps per-frame changes in
 * a PresentCache so that older buffers get wider damage. FakePresenter keeps a single word buffer
 * that survives from one present to the next, so a test can present several times on one cache and
 * then check both the rectangles presented and the pixels. The cache and the scripted ages carry
 * over between calls, so the order of calls inside each test matters.
 */
#include "raster/present/present_frame.h"

#include <deque>
#include <optional>

#include <gtest/gtest.h>

#include "raster/present/frame_scaling.h"

namespace qv {
namespace {

// Stands in for the X11 and Wayland presenters: hands out buffers with scripted ages and
// records every damage rectangle it is asked to present.
class FakePresenter : public Presenter {
public:
    // Tests fill this just before the present they target, so later presents fall back to age 1.
    std::deque<std::uint32_t> ages;  // the age of each buffer handed out; 1 once exhausted
    // Filled on resize with a fixed word whose top byte is not zero, so it differs from every
    // converted pixel the tests expect, each of which has a zero top byte.
    std::vector<std::uint32_t> words;
    std::uint32_t width = 0, height = 0;
    std::vector<PixelRect> presented;
    bool fail_present = false;
    // A nonzero shortfall also takes one row off the reported height, so a 16-wide buffer that is
    // short by 16 words reads as one row shorter.
    std::uint32_t shortfall = 0;  // words missing from the buffer handed out

    // Reallocates only when the size changes, so a same-size call keeps the last frame in the
    // buffer, as the single-buffer model needs.
    Status resize(std::uint32_t w, std::uint32_t h) override {
        if (w != width || h != height) {
            width = w;
            height = h;
            words.assign(std::size_t{w} * h, 0xDEAD'BEEF);
        }
        return {};
    }
    // Hands out the same word buffer every time, with the next scripted age, and passes that
    // buffer again as the shown frame.
    Result<PresentBuffer> acquire_buffer() override {
        std::uint32_t age = 1;
        if (!ages.empty()) {
            age = ages.front();
            ages.pop_front();
        }
        // One buffer, which always holds the last frame presented, whatever age it claims.
        return PresentBuffer{std::span(words).first(words.size() - shortfall), width, height - (shortfall ? 1 : 0), age,
                             words};
    }
    // On failure the damage is not recorded, so `presented` lists only successful presents.
    Status present(PixelRect damage) override {
        if (fail_present) return fail("Failed to draw image to window");
        presented.push_back(damage);
        return {};
    }
    // Row-major lookup; y is widened to size_t before the multiply so large frames cannot wrap.
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return words[std::size_t{y} * width + x]; }
};

// Every channel is 0x40 and alpha is 255, so each pixel converts to 0x00404040.
Pixmap grey_frame(std::uint32_t w, std::uint32_t h) {
    Pixmap p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x40)};
    // Byte 3 of each four-byte pixel is alpha.
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
}

// Writes BGRA bytes, so (r, g, b) = (0x12, 0x34, 0x56) is presented as the word 0x00123456, as the
// first test checks.
void set_pixel(Pixmap& p, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* px = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
    px[0] = b;
    px[1] = g;
    px[2] = r;
    px[3] = 255;
}

// With an empty cache there is nothing to compare against, so the whole frame is damaged and every
// pixel is converted.
TEST(PresentFrame, FirstFrameCopiesEverythingAndConvertsPixels) {
    FakePresenter presenter;
    PresentCache cache;
    Pixmap frame = grey_frame(8, 4);
    set_pixel(frame, 2, 1, 0x12, 0x34, 0x56);
    ASSERT_TRUE(present_frame(cache, frame, {8, 4}, presenter));
    ASSERT_EQ(presenter.presented, (std::vector<PixelRect>{{0, 0, 8, 4}}));
    EXPECT_EQ(presenter.at(2, 1), 0x00123456u);
    EXPECT_EQ(presenter.at(0, 0), 0x00404040u);
    EXPECT_EQ(presenter.at(7, 3), 0x00404040u);
}

// A window with zero width or height succeeds without presenting anything and leaves the cache
// unset, which frame_width still being 0 shows.
TEST(PresentFrame, WindowWithoutAreaPresentsNothing) {
    for (WindowSize window : {WindowSize{0, 5}, WindowSize{5, 0}}) {
        FakePresenter presenter;
        PresentCache cache;
        EXPECT_TRUE(present_frame(cache, grey_frame(4, 4), window, presenter));
        EXPECT_TRUE(presenter.presented.empty());
        EXPECT_EQ(cache.frame_width, 0u);
    }
}

// An identical second frame finds no change, so nothing is presented even at age 0, which would
// otherwise mean the whole frame.
TEST(PresentFrame, UnchangedFramePresentsNothingWhateverTheAge) {
    for (std::uint32_t age : {0u, 1u, 2u, 7u}) {
        FakePresenter presenter;
        PresentCache cache;
        Pixmap frame = grey_frame(16, 16);
        ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));
        presenter.ages = {age};
        ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));
        EXPECT_EQ(presenter.presented.size(), 1u) << "age " << age;
    }
}

// Each step changes some pixels and presents into a buffer of the given age; the damage is
// the frame's own change grown by the changes the buffer missed.
TEST(PresentFrame, DamageFollowsBufferAge) {
    // `changes` are pixels set to this step's shade; `damage` is the single rectangle expected for
    // the step.
    struct Step {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
        std::uint32_t age;
        PixelRect damage;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Worked case for age 2: the earlier change at (100,100) joined with (5,7) spans x 5..100 and
    // y 7..100, giving {5, 7, 96, 94}. For age 4 the three earlier points and (10,20) give {1, 1,
    // 10, 20}.
    const std::vector<Case> cases = {
        {"age 1 damages only the change", {{{{5, 7}}, 1, {5, 7, 1, 1}}}},
        {"age 2 adds the previous frame's change",
         {{{{100, 100}}, 1, {100, 100, 1, 1}}, {{{5, 7}}, 2, {5, 7, 96, 94}}}},
        {"age 0 damages the whole frame", {{{{5, 7}}, 0, {0, 0, 128, 128}}}},
        {"history shorter than the age falls back to the whole frame",
         {{{{5, 7}}, 1, {5, 7, 1, 1}}, {{{9, 9}}, 4, {0, 0, 128, 128}}}},
        {"age 4 uses three frames of history",
         {{{{1, 1}}, 1, {1, 1, 1, 1}},
          {{{2, 2}}, 1, {2, 2, 1, 1}},
          {{{3, 3}}, 1, {3, 3, 1, 1}},
          {{{10, 20}}, 4, {1, 1, 10, 20}}}},
        {"ages past the history's reach copy everything",
         {{{{1, 1}}, 1, {1, 1, 1, 1}},
          {{{2, 2}}, 1, {2, 2, 1, 1}},
          {{{3, 3}}, 1, {3, 3, 1, 1}},
          {{{10, 20}}, 5, {0, 0, 128, 128}}}},
        {"several changes form one rectangle", {{{{3, 40}, {60, 2}, {10, 10}}, 1, {3, 2, 58, 39}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresenter presenter;
        PresentCache cache;
        Pixmap frame = grey_frame(128, 128);
        // The first present fills the buffer and the cache, so each step below is compared against
        // a known frame.
        ASSERT_TRUE(present_frame(cache, frame, {128, 128}, presenter));
        // Each step uses a new red shade, so the check after the present proves that this step's
        // pixel reached the buffer.
        std::uint8_t shade = 0x80;
        for (const Step& step : c.steps) {
            for (auto [x, y] : step.changes) set_pixel(frame, x, y, shade, 0, 0);
            ++shade;
            presenter.ages = {step.age};
            presenter.presented.clear();
            ASSERT_TRUE(present_frame(cache, frame, {128, 128}, presenter));
            ASSERT_EQ(presenter.presented.size(), 1u);
            EXPECT_EQ(presenter.presented[0], step.damage);
            // Green and blue are zero, so shifting right by 16 leaves only the red shade.
            EXPECT_EQ(presenter.at(step.changes[0].first, step.changes[0].second) >> 16, shade - 1u);
        }
        // However many steps run, the cache keeps no more than history_limit rectangles.
        EXPECT_LE(cache.damage_history.size(), PresentCache::history_limit);
    }
}

// A renderer that knows where its frame changed names that rectangle; only it is compared,
// and the damage is still the change itself. An odd width exercises the copy's tail.
TEST(PresentFrame, ARendererNamesWhereTheFrameChanged) {
    using Places = std::vector<PixelRect>;
    struct Case {
        const char* name;
        std::optional<Places> within;  // one place goes through the one-rectangle form
        // Worked case: a place {4, 4, 40, 30} with changes at (10,12) and (20,5) gives damage x
        // 10..20 and y 5..12, that is {10, 5, 11, 8}.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
        std::optional<PixelRect> damage;  // nothing: no present
    };
    const std::vector<Case> cases = {
        {"a change inside the named place", Places{{4, 4, 40, 30}}, {{10, 12}, {20, 5}}, PixelRect{10, 5, 11, 8}},
        {"a place reaching past the frame is cut to it",
         Places{{50, 60, 1000, 1000}},
         {{60, 63}},
         PixelRect{60, 63, 1, 1}},
        {"changes outside the named place are not looked for",
         Places{{0, 0, 8, 8}},
         {{3, 3}, {40, 40}},
         PixelRect{3, 3, 1, 1}},
        {"an empty place means nothing changed", Places{{5, 5, 0, 9}}, {{6, 6}}, std::nullopt},
        {"a named place without a change presents nothing", Places{{0, 0, 61, 64}}, {}, std::nullopt},
        {"without a place the whole frame is compared", std::nullopt, {{0, 0}, {60, 63}}, PixelRect{0, 0, 61, 64}},
        {"changes in two places are presented together",
         Places{{2, 2, 5, 5}, {40, 40, 10, 10}},
         {{3, 3}, {45, 48}},
         PixelRect{3, 3, 43, 46}},
        {"a change between the places is not looked for",
         Places{{0, 0, 8, 8}, {50, 50, 8, 8}},
         {{3, 3}, {30, 30}},
         PixelRect{3, 3, 1, 1}},
        {"overlapping places find a change once",
         Places{{0, 0, 20, 20}, {10, 10, 20, 20}},
         {{15, 15}},
         PixelRect{15, 15, 1, 1}},
        {"no place at all means nothing changed", Places{}, {{6, 6}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresenter presenter;
        PresentCache cache;
        // The width of 61 is odd.
        Pixmap frame = grey_frame(61, 64);
        ASSERT_TRUE(present_frame(cache, frame, {61, 64}, presenter));
        for (auto [x, y] : c.changes) set_pixel(frame, x, y, 0xAB, 0xCD, 0xEF);
        presenter.presented.clear();
        // Picks the overload: no place, a single rectangle, or a span of rectangles.
        if (!c.within)
            ASSERT_TRUE(present_frame(cache, frame, {61, 64}, presenter));
        else if (c.within->size() == 1)
            ASSERT_TRUE(present_frame(cache, frame, {61, 64}, presenter, c.within->front()));
        else
            ASSERT_TRUE(present_frame(cache, frame, {61, 64}, presenter, std::span<const PixelRect>(*c.within)));
        if (!c.damage) {
            EXPECT_TRUE(presenter.presented.empty());
            continue;
        }
        ASSERT_EQ(presenter.presented, (std::vector<PixelRect>{*c.damage}));
        // Pixels inside the damage show the new colour. Changes outside a named place are not
        // copied, so those pixels keep the grey even though the frame differs there.
        for (auto [x, y] : c.changes) {
            const bool inside = x >= c.damage->x && x < c.damage->x + c.damage->width && y >= c.damage->y &&
                                y < c.damage->y + c.damage->height;
            EXPECT_EQ(presenter.at(x, y), inside ? 0x00ABCDEFu : 0x00404040u) << x << "," << y;
        }
    }
}

// Each width leaves a different remainder, and every pixel must come out as red<<16 | green<<8 |
// blue with alpha dropped.
TEST(PresentFrame, CopiesEveryPixelOfOddWidthsWithoutTheirPadding) {
    for (std::uint32_t width : {1u, 3u, 4u, 5u, 17u}) {
        FakePresenter presenter;
        PresentCache cache;
        Pixmap frame{width, 3, std::vector<std::uint8_t>(std::size_t{width} * 3 * 4)};
        // Multiplying the index by 37 makes neighbouring bytes differ, so a swapped or shifted
        // byte fails the check.
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 37 + 1);
        ASSERT_TRUE(present_frame(cache, frame, {width, 3}, presenter));
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * width + x) * 4;
                EXPECT_EQ(presenter.at(x, y), std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])
                    << width << ": " << x << "," << y;
            }
    }
}

// Large frames are compared and copied in slices of rows on several threads: every slice
// must be looked at and copied, the first and the last included.
TEST(PresentFrame, ALargeFrameIsComparedAndCopiedWhole) {
    const std::uint32_t w = 1501, h = 803;
    FakePresenter presenter;
    PresentCache cache;
    Pixmap frame{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 37 + 1);
    // Checks every pixel of the buffer against the frame's BGRA bytes converted to 0x00RRGGBB.
    auto shows_frame = [&] {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * w + x) * 4;
                if (presenter.at(x, y) != (std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])) return false;
            }
        return true;
    };
    ASSERT_TRUE(present_frame(cache, frame, {w, h}, presenter));
    EXPECT_TRUE(shows_frame());

    // Changes touch the first row, the last row, the last column and a middle row. Their box spans
    // x 5..1500 and y 0..802, hence {5, 0, 1496, 803}.
    for (auto [x, y] : {std::pair<std::uint32_t, std::uint32_t>{700, 0}, {5, 400}, {1500, 802}, {900, 64}})
        set_pixel(frame, x, y, 0xAB, 0xCD, 0xEF);
    presenter.presented.clear();
    ASSERT_TRUE(present_frame(cache, frame, {w, h}, presenter));
    EXPECT_EQ(presenter.presented, (std::vector<PixelRect>{{5, 0, 1496, 803}}));
    EXPECT_TRUE(shows_frame());
}

// The third present is widened by age 2 to cover (100,100), but the history keeps only that
// frame's own change. The three entries are the first full frame, (100,100) and (5,7).
TEST(PresentFrame, HistoryRecordsEachFramesOwnChange) {
    FakePresenter presenter;
    PresentCache cache;
    Pixmap frame = grey_frame(128, 128);
    ASSERT_TRUE(present_frame(cache, frame, {128, 128}, presenter));
    set_pixel(frame, 100, 100, 1, 2, 3);
    ASSERT_TRUE(present_frame(cache, frame, {128, 128}, presenter));
    set_pixel(frame, 5, 7, 1, 2, 3);
    presenter.ages = {2};
    ASSERT_TRUE(present_frame(cache, frame, {128, 128}, presenter));
    ASSERT_EQ(cache.damage_history.size(), 3u);
    EXPECT_EQ(cache.damage_history.back(), (PixelRect{5, 7, 1, 1}));
}

// Doubling 200x100 to 400x200 means window pixel (x, y) shows frame pixel (x/2, y/2), as the loop
// below checks.
TEST(PresentFrame, ScalesToAWindowOfAnotherSize) {
    FakePresenter presenter;
    PresentCache cache;
    Pixmap frame = grey_frame(200, 100);
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) set_pixel(frame, x, y, x & 0xFF, y, 7);
    ASSERT_TRUE(present_frame(cache, frame, {400, 200}, presenter));
    EXPECT_EQ(presenter.presented, (std::vector<PixelRect>{{0, 0, 400, 200}}));
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 400; ++x)
            ASSERT_EQ(presenter.at(x, y), (((x / 2) & 0xFFu) << 16) | ((y / 2) << 8) | 7u) << x << "," << y;

    // A later one-pixel change damages exactly the window pixels showing it.
    set_pixel(frame, 10, 20, 0xFF, 0xFF, 0xFF);
    ASSERT_TRUE(present_frame(cache, frame, {400, 200}, presenter));
    // Frame pixel (10,20) covers window pixels 20..21 by 40..41, so the damage is exactly that 2x2
    // block.
    EXPECT_EQ(presenter.presented.back(), (PixelRect{20, 40, 2, 2}));
    EXPECT_EQ(presenter.at(21, 41), 0x00FFFFFFu);

    // Shrinking: every frame pixel weighs in the window pixel over it, so a change to any of
    // them shows there and damages just that pixel.
    FakePresenter small;
    PresentCache small_cache;
    // Halving to 100x50 puts frame pixels 10..11 by 20..21 under window pixel (5,10).
    ASSERT_TRUE(present_frame(small_cache, frame, {100, 50}, small));
    const std::uint32_t before = small.at(5, 10);
    set_pixel(frame, 11, 21, 0, 0, 0);  // one of the four frame pixels under window pixel (5, 10)
    ASSERT_TRUE(present_frame(small_cache, frame, {100, 50}, small));
    EXPECT_EQ(small.presented.back(), (PixelRect{5, 10, 1, 1}));
    EXPECT_NE(small.at(5, 10), before);
    set_pixel(frame, 10, 20, 0, 0, 0);
    set_pixel(frame, 10, 21, 0, 0, 0);
    set_pixel(frame, 11, 20, 0, 0, 0);
    ASSERT_TRUE(present_frame(small_cache, frame, {100, 50}, small));
    EXPECT_EQ(small.presented.back(), (PixelRect{5, 10, 1, 1}));
    // Once all four frame pixels under it are black, the window pixel is exactly 0.
    EXPECT_EQ(small.at(5, 10), 0u);
}

TEST(PresentFrame, ALargeFrameShrunkOnSeveralThreadsEqualsOneScalerRowByRow) {
    // Large enough that its rows are shared out between threads, with a window height that
    // leaves a short last slice.
    Pixmap frame = grey_frame(1500, 800);
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x)
            set_pixel(frame, x, y, std::uint8_t(x * 7 + y), std::uint8_t(x ^ y), std::uint8_t(y * 3));
    const WindowSize window{331, 187};
    FakePresenter presenter;
    PresentCache cache;
    ASSERT_TRUE(present_frame(cache, frame, window, presenter));
    // A single FrameScaler producing one row at a time is the reference that the threaded result
    // must match word for word.
    FrameScaler scaler(frame, window.width, window.height, 0, window.width);
    std::vector<std::uint32_t> row(window.width);
    for (std::uint32_t y = 0; y < window.height; ++y) {
        scaler.row(y, row.data());
        for (std::uint32_t x = 0; x < window.width; ++x) ASSERT_EQ(presenter.at(x, y), row[x]) << x << "," << y;
    }
}

TEST(PresentFrame, ResizingTheWindowStartsOver) {
    FakePresenter presenter;
    PresentCache cache;
    Pixmap frame = grey_frame(32, 32);
    ASSERT_TRUE(present_frame(cache, frame, {32, 32}, presenter));
    // A new window width makes the whole new surface damaged, and the cache starts over with one
    // history entry.
    ASSERT_TRUE(present_frame(cache, frame, {64, 32}, presenter));
    EXPECT_EQ(presenter.presented.back(), (PixelRect{0, 0, 64, 32}));
    EXPECT_EQ(cache.surface_width, 64u);
    ASSERT_EQ(cache.damage_history.size(), 1u);
}

TEST(PresentFrame, AFailedPresentIsReportedAndTheNextFrameIsCopiedWhole) {
    FakePresenter presenter;
    PresentCache cache;
    Pixmap frame = grey_frame(16, 16);
    ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));

    set_pixel(frame, 3, 3, 9, 9, 9);
    presenter.fail_present = true;
    auto failed = present_frame(cache, frame, {16, 16}, presenter);
    // The presenter's error is returned unchanged to the caller.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "Failed to draw image to window");

    // The buffer already holds the change, but the screen does not: comparing against the
    // buffer would find nothing to show, so everything is shown again.
    presenter.fail_present = false;
    ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));
    EXPECT_EQ(presenter.presented.back(), (PixelRect{0, 0, 16, 16}));
    EXPECT_EQ(presenter.at(3, 3), 0x00090909u);

    // From then on changes are found again.
    set_pixel(frame, 5, 6, 1, 1, 1);
    ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));
    // After the full recopy the cache agrees with the screen again, so a one-pixel change is
    // presented as a 1x1 rectangle.
    EXPECT_EQ(presenter.presented.back(), (PixelRect{5, 6, 1, 1}));
}

// A presenter that has no buffer holding the last frame (a compositor that kept them all,
// then a resize) gets the whole frame, even when the sizes are unchanged.
TEST(PresentFrame, WithoutTheShownFrameEverythingIsCopied) {
    // Clears `shown` on every buffer, so present_frame never has a previous frame to compare with.
    class Forgetful : public FakePresenter {
    public:
        Result<PresentBuffer> acquire_buffer() override {
            auto buffer = FakePresenter::acquire_buffer();
            buffer->shown = {};
            return buffer;
        }
    };
    Forgetful presenter;
    PresentCache cache;
    Pixmap frame = grey_frame(16, 16);
    ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));
    ASSERT_TRUE(present_frame(cache, frame, {16, 16}, presenter));
    EXPECT_EQ(presenter.presented, (std::vector<PixelRect>(2, PixelRect{0, 0, 16, 16})));
}

// A buffer that is short by 16 words, one row of a 16-wide frame, is an error: nothing is
// presented and the cache stays unset.
TEST(PresentFrame, ShortBufferOrFrameIsAnError) {
    FakePresenter presenter;
    PresentCache cache;
    presenter.shortfall = 16;
    auto short_buffer = present_frame(cache, grey_frame(16, 16), {16, 16}, presenter);
    ASSERT_FALSE(short_buffer);
    EXPECT_TRUE(presenter.presented.empty());
    EXPECT_EQ(cache.frame_width, 0u);

    presenter.shortfall = 0;
    Pixmap truncated = grey_frame(16, 16);
    // A frame one byte shorter than width × height × 4 is refused in the same way.
    truncated.pixels.resize(truncated.pixels.size() - 1);
    EXPECT_FALSE(present_frame(cache, truncated, {16, 16}, presenter));
    EXPECT_TRUE(presenter.presented.empty());
}

}  // namespace
}  // namespace qv
