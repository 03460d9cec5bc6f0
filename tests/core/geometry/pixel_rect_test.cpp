/*
 * Tests merge_pixel_rects and the rectangle helpers. The merge shrinks the list in place into
 * fewer rectangles that still cover every input pixel, joining only pieces near one another. cover
 * gives the bounding box of two rectangles and intersection their overlap.
 */
#include "core/geometry/pixel_rect.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Containment is half-open: a rectangle covers x from r.x up to, but not including, r.x + r.width,
// and likewise for y.
bool covered(const std::vector<PixelRect>& rects, std::uint32_t x, std::uint32_t y) {
    for (const PixelRect& r : rects)
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    return false;
}

TEST(MergePixelRects, CoversWhatTheyCoveredAndJoinsOnlyNearbyPieces) {
    struct Case {
        std::string what;
        std::vector<PixelRect> rects;
        std::size_t expected_count;
    };
    const std::vector<Case> cases = {
        {"pieces of one glyph row become one", {{10, 10, 8, 12}, {19, 10, 8, 12}, {28, 11, 8, 10}}, 1},
        {"far corners stay apart", {{0, 0, 10, 10}, {900, 700, 10, 10}}, 2},
        {"the thin edges of a large frame stay apart", {{0, 0, 1000, 3}, {0, 0, 3, 800}, {997, 0, 3, 800}}, 3},
        {"a piece inside another disappears", {{0, 0, 100, 100}, {10, 10, 5, 5}}, 1},
        {"empty ones are dropped", {{5, 5, 0, 10}, {7, 7, 10, 0}}, 0},
        {"a chain joined through a grown piece", {{0, 0, 60, 60}, {200, 0, 60, 60}, {60, 0, 140, 60}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PixelRect> merged = c.rects;
        // Every case uses the same limit, 128 * 128.
        merge_pixel_rects(merged, 128 * 128);
        EXPECT_EQ(merged.size(), c.expected_count);
        // Every pixel of every input must still be covered. Exact shapes are not checked, only
        // coverage and the count.
        for (const PixelRect& r : c.rects)
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x) ASSERT_TRUE(covered(merged, x, y)) << x << "," << y;
    }
}

TEST(PixelRectMath, CoverAndIntersection) {
    // The box spans to x 5 + 1 = 6 and y 6 + 1 = 7. The overlap below runs from (5,6) to (10,10),
    // giving 5 by 4.
    EXPECT_EQ(cover({0, 0, 2, 2}, {5, 6, 1, 1}), (PixelRect{0, 0, 6, 7}));
    EXPECT_EQ(intersection({0, 0, 10, 10}, {5, 6, 10, 10}), (PixelRect{5, 6, 5, 4}));
    EXPECT_TRUE(intersection({0, 0, 10, 10}, {10, 0, 5, 5}).empty());  // touching edges share no pixel
    // The right edge is 4294967290 + 5 = 4294967295, the largest 32-bit value. The cover from x 0
    // has exactly that width without wrapping.
    EXPECT_EQ(cover({4294967290u, 0, 5, 1}, {0, 0, 1, 1}).width, 4294967295u);
}

}  // namespace
}  // namespace qv
