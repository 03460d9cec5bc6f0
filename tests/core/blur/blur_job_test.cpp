#include "core/blur/blur_job.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/numbers.h"

namespace qv {
namespace {

using test::inf;
using test::nan;

TEST(BlurJob, BoxIsRoundedAndCutToTheImage) {
    struct Case {
        double x0, y0, x1, y1;
        std::optional<BlurJob> job;  // on a 100 × 80 image, id 9
    };
    const Case cases[] = {
        {10, 20, 50, 60, BlurJob{10, 20, 40, 40, 9, 11}},
        {50, 60, 10, 20, BlurJob{10, 20, 40, 40, 9, 11}},  // corners in any order
        {50, 20, 10, 60, BlurJob{10, 20, 40, 40, 9, 11}},
        {10.2, 0, 10.4, 30, std::nullopt},               // both edges round to column 10
        {-0.5, 0, 3.5, 30, BlurJob{0, 0, 4, 30, 9, 3}},  // -1 and 4, clamped to 0
        {10.5, 10.49, 20.49, 30.5, BlurJob{11, 10, 9, 21, 9, 3}},
        {90, 70, 130, 95, BlurJob{90, 70, 10, 10, 9, 7}},  // cut at the right and bottom edges
        {-40, -40, -1, -1, std::nullopt},                  // wholly outside
        {100, 0, 120, 50, std::nullopt},
        {0, 80.4, 50, 200, std::nullopt},
        {nan, 0, 10, 10, std::nullopt},
        {0, 0, inf, 10, std::nullopt},
        {0, -inf, 10, 10, std::nullopt},
        {-1e308, -1e308, 1e308, 1e308, BlurJob{0, 0, 100, 80, 9, 7}},  // sides overflow to infinity
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blur_job_for_box(c.x0, c.y0, c.x1, c.y1, 9, 100, 80), c.job)
            << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST(BlurJob, RadiusFollowsTheSmallerSide) {
    struct Case {
        double side;
        std::uint32_t radius;
    };
    const Case cases[] = {{0.5, 3}, {11, 3}, {12, 4}, {26, 7}, {27, 8}, {115, 31}, {116, 32}, {5000, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(blur_radius_for_side(c.side), c.radius) << c.side;
        // The longer side does not matter, nor does cutting at the image's edge.
        auto job = blur_job_for_box(-10, -10, -10 + c.side, 2000, 1, 50, 50);
        if (job) {
            EXPECT_EQ(job->radius, c.radius) << c.side;
        }
    }
}

}  // namespace
}  // namespace qv
