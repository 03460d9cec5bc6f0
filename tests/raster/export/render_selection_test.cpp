/*
 * Checks render_selection_bgra, reached through the render helper with the shared test engine: the
 * order in which it rejects bad input, how it crops a fractional selection, and how scene objects
 * and background fills are layered. The numbered capture lets each test read back which source
 * pixel landed where, because blue holds x and green holds y. Error cases compare both the
 * displayed message and whether the error is visible. Drawing tests look at single pixels chosen
 * inside, outside or on the edge of shapes.
 */
#include "raster/export/render_selection.h"

#include <gtest/gtest.h>

#include "raster/support/scene_objects.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

// A capture whose every pixel tells where it is: blue = x, green = y, red 7.
BgraImage numbered_capture(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Pixels are stored BGRA, four bytes each, row after row, so this offset is (y * width
            // + x) * 4.
            std::uint8_t* px = &image.pixels[(std::size_t{y} * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = 7;
            px[3] = alpha;
        }
    }
    return image;
}

const std::uint8_t* pixel(const BgraImage& image, std::uint32_t x, std::uint32_t y) {
    return &image.pixels[(std::size_t{y} * image.width + x) * 4];
}

Result<BgraImage> render(const BgraImage& capture, std::optional<Box> selection,
                         std::span<const SceneObject> objects = {}, std::span<const FillEntry> background = {}) {
    return render_selection_bgra(test::shared_engine(), capture, selection, objects, background);
}

TEST(RenderSelection, ChecksComeInOrder) {
    BgraImage capture = numbered_capture(40, 30);
    BgraImage malformed = capture;
    // Dropping one byte makes the buffer shorter than width * height * 4, which the dimension
    // check rejects.
    malformed.pixels.pop_back();
    struct Case {
        const char* name;
        const BgraImage& capture;
        std::optional<Box> selection;
        std::string error;
        bool visible;
    } cases[] = {
        {"no selection", malformed, std::nullopt, "Select a capture region first", true},
        {"malformed capture", malformed, Box{0, 0, 5, 5}, "Invalid BGRA image dimensions or buffer length", false},
        {"left of the image", capture, Box{-20, 0, -5, 10}, "Empty capture region", false},
        {"inverted", capture, Box{20, 0, 10, 10}, "Empty capture region", false},
        {"not a number", capture, Box{std::nan(""), 0, std::nan(""), 10}, "Empty capture region", false},
    };
    // The malformed capture paired with no selection still yields the selection error, so the
    // selection is checked before the buffer. With a valid box it yields the buffer error, so the
    // buffer is checked before the region. Only the missing-selection error is visible.
    for (const Case& c : cases) {
        Result<BgraImage> image = render(c.capture, c.selection);
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.error().display(), c.error) << c.name;
        EXPECT_EQ(image.error().is_visible(), c.visible) << c.name;
    }
}

// Edges are floored at the start and ceiled at the end, then clamped to the capture. For example
// 10.2..20.1 becomes 10..21, giving width 11, and 39.5..45 becomes 39..40, giving one pixel.
TEST(RenderSelection, CropsOutwardsToWholePixelsWithinTheCapture) {
    BgraImage capture = numbered_capture(40, 30, 0x20);  // alpha other than 255 in the input
    struct Case {
        Box selection;
        std::uint32_t width, height, first_x, first_y;
    } cases[] = {
        {{10.2, 10.7, 20.1, 20.0}, 11, 10, 10, 10},
        {{-5, -5, 100, 100}, 40, 30, 0, 0},
        {{39.5, 29.5, 45, 45}, 1, 1, 39, 29},
    };
    for (const Case& c : cases) {
        Result<BgraImage> image = render(capture, c.selection);
        ASSERT_TRUE(image) << image.error().debug();
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(pixel(*image, 0, 0)[0], c.first_x);
        EXPECT_EQ(pixel(*image, 0, 0)[1], c.first_y);
        EXPECT_EQ(pixel(*image, 0, 0)[2], 7);
        // Output alpha is 255 everywhere even though the input alpha is 0x20.
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) ASSERT_EQ(image->pixels[i], 255);
        EXPECT_EQ(image->x, 0);
        EXPECT_EQ(image->y, 0);
    }
}

using test::object_of;

TEST(RenderSelection, BackgroundFillsPaintUnderTheObjectsOutsideTheirShapes) {
    BgraImage capture = numbered_capture(100, 100);
    std::vector<SceneObject> objects{object_of(1, Rectangle{20, 20, 60, 60}, {0, 0, 255}, 2)};
    // An empty shape list lets the fill cover the whole image.
    std::vector<FillEntry> everywhere{{Rgb{0, 255, 0}, {}}};
    Result<BgraImage> filled = render(capture, Box{0, 0, 100, 100}, objects, everywhere);
    ASSERT_TRUE(filled);
    EXPECT_EQ(pixel(*filled, 5, 5)[1], 255);
    EXPECT_EQ(pixel(*filled, 40, 40)[1], 255) << "no listed shape: the whole image";
    // The outline at x = 20 is drawn over the fill, so blue shows there.
    EXPECT_EQ(pixel(*filled, 20, 40)[0], 255) << "the object lies on top";

    std::vector<FillEntry> around{{Rgb{0, 255, 0}, {1}}};
    Result<BgraImage> holed = render(capture, Box{0, 0, 100, 100}, objects, around);
    ASSERT_TRUE(holed);
    EXPECT_EQ(pixel(*holed, 5, 5)[1], 255);
    // With object 1 listed, its rectangle is left unfilled, so the capture's blue, equal to x,
    // shows through.
    EXPECT_EQ(pixel(*holed, 40, 40)[0], 40) << "the listed rectangle is a hole: the capture shows";
}

TEST(RenderSelection, BlurIsAppliedUnderObjectsThatStaySharp) {
    // Stripes one pixel wide: any blur turns them grey.
    BgraImage capture = numbered_capture(120, 80);
    // Width 120 is even, so the parity of the pixel index equals the parity of x, which gives
    // one-pixel vertical stripes.
    for (std::size_t i = 0; i < capture.pixels.size(); i += 4) {
        std::uint8_t v = ((i / 4) % 2) ? 255 : 0;
        capture.pixels[i] = capture.pixels[i + 1] = capture.pixels[i + 2] = v;
    }
    Text label;
    label.text = "x";
    label.label = LabelMode{LabelKind::Fit, 0};
    label.at = {50, 30};
    label.size = 20;
    label.extent = {10, 24};
    std::vector<SceneObject> objects{object_of(1, Blur{0, 0, 120, 80}, {0, 0, 0}, 8),
                                     object_of(2, label, {0, 200, 0}, 2)};
    Result<BgraImage> image = render(capture, Box{0, 0, 120, 80}, objects);
    ASSERT_TRUE(image);
    // This pixel lies outside the label, so the blur averages the stripes towards grey.
    const std::uint8_t* blurred = pixel(*image, 20, 60);
    EXPECT_GT(blurred[0], 60);
    EXPECT_LT(blurred[0], 200);
    const std::uint8_t* box = pixel(*image, 45, 40);  // inside the text box, left of its text
    // The box keeps its exact green although the blur object spans the whole image, so the label
    // is drawn after the blur.
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 200);
    EXPECT_EQ(box[2], 0);
}

}  // namespace
}  // namespace qv
