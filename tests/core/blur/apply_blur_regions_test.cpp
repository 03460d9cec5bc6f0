/*
 * Tests the blur pass: apply_blur_jobs over pixel rectangles, and collect_blur_jobs and
 * apply_blur_regions over scene objects. An absent outer result is an error; an absent inner one
 * means nothing changed. The cases cover overlapping jobs, an input that is only read, untouched
 * outside pixels, inconsistent images, and fractional or off-image corners.
 */
#include "core/blur/apply_blur_regions.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// Bytes follow i * 37 / 11 truncated to 8 bits, with alpha 255. The origin is nonzero so the
// checks can see it carried over.
BgraImage patterned_image(std::uint32_t width, std::uint32_t height) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.x = -300;
    image.y = 20;
    image.pixels.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 / 11);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

// Copies the rectangle row by row at 4 bytes a pixel; the rectangle must lie inside the image.
std::vector<std::uint8_t> crop(const BgraImage& image, PixelRect rect) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
        auto row = image.pixels.begin() + (std::size_t{y} * image.width + rect.x) * 4;
        out.insert(out.end(), row, row + std::size_t{rect.width} * 4);
    }
    return out;
}

TEST(ApplyBlurJobs, LaterJobWinsOverlapsAndEachReadsTheInput) {
    const BgraImage image = patterned_image(120, 90);
    const BgraImage original = image;
    // The first four fields are x, y, width and height: this job covers x 10..70 and y 10..60.
    const BlurJob first{10, 10, 60, 50, 1, 8};
    // Covers x 40..110 and y 30..85, overlapping the first job on x 40..70 and y 30..60.
    const BlurJob second{40, 30, 70, 55, 2, 12};
    const BlurJob jobs[] = {first, second};

    auto result = apply_blur_jobs(image, jobs);
    ASSERT_TRUE(result.has_value()) << result.error().debug();
    ASSERT_TRUE(result->has_value());
    const BgraImage& blurred = **result;
    EXPECT_EQ(image, original);  // the input is only read
    EXPECT_EQ(blurred.width, image.width);
    EXPECT_EQ(blurred.height, image.height);
    EXPECT_EQ(blurred.x, image.x);
    EXPECT_EQ(blurred.y, image.y);

    // The second region is exactly its own blur of the unblurred input, overlap included.
    auto second_alone = blur_region(image.pixels, image.width, second.rect, second.radius, second.seed);
    ASSERT_TRUE(second_alone.has_value());
    EXPECT_EQ(crop(blurred, second.rect), *second_alone);
    // The part of the first region outside the second is the first blur's.
    auto first_alone = blur_region(image.pixels, image.width, first.rect, first.radius, first.seed);
    ASSERT_TRUE(first_alone.has_value());
    // Columns 10..40 lie left of where the second job starts. The 50 rows of first_alone are 60
    // pixels wide, so the first 30 pixels of each row are taken.
    const PixelRect first_only{10, 10, 30, 50};
    std::vector<std::uint8_t> expected;
    for (std::uint32_t row = 0; row < 50; ++row) {
        auto from = first_alone->begin() + std::size_t{row} * 60 * 4;
        expected.insert(expected.end(), from, from + 30 * 4);
    }
    EXPECT_EQ(crop(blurred, first_only), expected);

    // Everything outside both regions is untouched.
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const bool in_first = x >= 10 && x < 70 && y >= 10 && y < 60;
            const bool in_second = x >= 40 && x < 110 && y >= 30 && y < 85;
            if (in_first || in_second) continue;
            const std::size_t at = (std::size_t{y} * image.width + x) * 4;
            ASSERT_TRUE(
                std::equal(blurred.pixels.begin() + at, blurred.pixels.begin() + at + 4, image.pixels.begin() + at))
                << x << "," << y;
        }
    }
}

TEST(ApplyBlurJobs, UnchangedForInconsistentImagesOrNoJobs) {
    const BlurJob job{0, 0, 4, 4, 1, 3};
    // The three images have a buffer one byte short, a zero width, and a width of 2^29 over an 8
    // by 8 buffer.
    BgraImage short_buffer = patterned_image(8, 8);
    short_buffer.pixels.pop_back();
    BgraImage zero_width = patterned_image(8, 8);
    zero_width.width = 0;
    BgraImage too_wide = patterned_image(8, 8);
    too_wide.width = 536'870'912;
    for (const BgraImage* image : {&short_buffer, &zero_width, &too_wide}) {
        auto result = apply_blur_jobs(*image, std::span(&job, 1));
        ASSERT_TRUE(result.has_value());
        // Unchanged, not an error.
        EXPECT_FALSE(result->has_value());
    }
    auto none = apply_blur_jobs(patterned_image(8, 8), {});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(ApplyBlurJobs, JobOutsideTheImageIsAnErrorNotARead) {
    // The job reaches x and y 10 in an 8 by 8 image.
    const BlurJob job{6, 6, 4, 4, 1, 3};
    auto result = apply_blur_jobs(patterned_image(8, 8), std::span(&job, 1));
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

SceneObject blur_object(std::uint64_t id, double x0, double y0, double x1, double y1) {
    SceneObject object;
    object.id = id;
    object.kind = Blur{x0, y0, x1, y1};
    object.width = 7.0;
    return object;
}

TEST(ApplyBlurRegions, BlursOnlyBlurObjectsInSceneOrder) {
    const BgraImage image = patterned_image(120, 90);
    SceneObject rectangle;
    rectangle.id = 3;
    rectangle.kind = Rectangle{0, 0, 120, 90};
    // Corners are sorted and cut to the whole pixels inside them: 9.6..70.4 becomes 10..70 and
    // 10..60.2 becomes 10..60. The second object is clipped to the width of 120. The third spans
    // no whole pixel, so it and the rectangle give no job.
    const std::vector<SceneObject> objects = {
        blur_object(5, 70.4, 60.2, 9.6, 10),         // corners in reverse order
        rectangle, blur_object(8, 40, 30, 200, 85),  // reaches past the right edge
        blur_object(9, 50, 50, 50.3, 80),            // no whole pixel
    };
    const auto jobs = collect_blur_jobs(objects, image.width, image.height);
    ASSERT_EQ(jobs.size(), 2u);
    // The fifth field matches the object's id, 5 and 8.
    EXPECT_EQ(jobs[0], (BlurJob{10, 10, 60, 50, 5, 14}));
    EXPECT_EQ(jobs[1], (BlurJob{40, 30, 80, 55, 8, 15}));

    auto via_objects = apply_blur_regions(image, objects);
    auto via_jobs = apply_blur_jobs(image, jobs);
    ASSERT_TRUE(via_objects.has_value() && via_jobs.has_value());
    ASSERT_TRUE(via_objects->has_value());
    // Both paths give the same image, and that image differs from the input.
    EXPECT_EQ(**via_objects, **via_jobs);
    EXPECT_NE((*via_objects)->pixels, image.pixels);
}

TEST(ApplyBlurRegions, UnchangedWithoutBlurRegions) {
    const BgraImage image = patterned_image(30, 20);
    SceneObject ellipse;
    ellipse.kind = Ellipse{0, 0, 30, 20};
    // The cases are no objects, only an ellipse, and blur objects that cover no pixel: one lies
    // wholly outside the 30 by 20 image and one is 0.2 wide.
    const std::vector<SceneObject> cases[] = {
        {}, {ellipse}, {blur_object(1, 40, 40, 60, 60), blur_object(2, 5, 5, 5.2, 15)},  // none covers a pixel
    };
    for (const auto& objects : cases) {
        auto result = apply_blur_regions(image, objects);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value()) << objects.size() << " objects";
    }
    BgraImage broken = image;
    // A short buffer also gives no change rather than an error.
    broken.pixels.pop_back();
    const std::vector<SceneObject> blur = {blur_object(1, 0, 0, 10, 10)};
    auto result = apply_blur_regions(broken, blur);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace qv
