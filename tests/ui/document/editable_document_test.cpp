/*
 * Tests write_editable_document, which writes the plain PNG export with a document chunk placed
 * before IEND that carries the frame-relative scene. The export's own errors come through
 * unchanged. Scenes the format cannot hold, frames over 32,768 pixels a side and scenes over the
 * drawing limits are refused with a visible message. The tests read written bytes back with
 * read_quorv_document to check the version line, the frame, the region and the renumbered objects.
 */
#include "ui/document/editable_document.h"

#include <gtest/gtest.h>

#include "core/png/png_encoder.h"
#include "raster/export/render_selection.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

BgraImage grey_capture(std::uint32_t width, std::uint32_t height) {
    // The first byte of each pixel takes the low byte of its index, so the rendered image varies
    // across the capture.
    BgraImage image = *new_filled_image(width, height, 0xFF808080);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = static_cast<std::uint8_t>(i / 4);
    return image;
}

SceneObject object_of(std::uint64_t id, ObjectKind kind, double width = 3) {
    SceneObject object;
    object.id = id;
    object.kind = std::move(kind);
    object.color = Rgb{200, 30, 40};
    object.width = width;
    return object;
}

SceneObject text_box(std::uint64_t id, std::string content) {
    Text text;
    text.text = std::move(content);
    text.label = LabelMode{LabelKind::Fit, 0};
    text.at = {20, 20};
    text.size = 16;
    text.extent = {30, 19.2};
    return object_of(id, text);
}

Result<std::vector<std::uint8_t>> write(const BgraImage& capture, std::optional<Box> selection,
                                        std::span<const SceneObject> objects,
                                        std::span<const MonitorRect> monitors = {}, std::uint64_t last_id = 50) {
    // Nothing is passed for the background, and last_id defaults to 50.
    return write_editable_document(test::shared_engine(), {capture, selection, objects, {}, last_id, monitors});
}

TEST(EditableDocument, ErrorsOfTheExportComeFirstAndUnchanged) {
    BgraImage capture = grey_capture(64, 48);
    Result<std::vector<std::uint8_t>> no_selection = write(capture, std::nullopt, {});
    ASSERT_FALSE(no_selection);
    EXPECT_EQ(no_selection.error().display(), "Select a capture region first");

    BgraImage malformed = capture;
    // Ten bytes cannot hold 64 by 48 pixels, so the export rejects the buffer.
    malformed.pixels.resize(10);
    Result<std::vector<std::uint8_t>> broken = write(malformed, Box{0, 0, 10, 10}, {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display(), "Invalid BGRA image dimensions or buffer length");

    // The selection lies beyond the 64 by 48 capture, leaving nothing to export.
    Result<std::vector<std::uint8_t>> empty = write(capture, Box{100, 100, 120, 120}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "Empty capture region");
}

TEST(EditableDocument, ASceneTheFormatCannotHoldIsRefusedVisibly) {
    BgraImage capture = grey_capture(64, 48);
    SceneObject plain_inked = object_of(1, Text{std::nullopt, "hi", {5, 5}, 16, {20, 19.2}, Rgb{0, 0, 0}});
    SceneObject turned_blur = object_of(2, Blur{1, 1, 20, 20}, 8);
    turned_blur.rotation = 0.5;
    // Text with no label mode and a rotated blur are each refused with the same visible message.
    for (const SceneObject& object : {plain_inked, turned_blur}) {
        Result<std::vector<std::uint8_t>> bytes = write(capture, Box{0, 0, 30, 30}, std::vector{object});
        ASSERT_FALSE(bytes);
        EXPECT_TRUE(bytes.error().is_visible());
        EXPECT_EQ(bytes.error().display(), "This capture cannot be saved as an editable image.");
    }

    // A frame is at most 32,768 pixels a side; the monitors decide how much is kept.
    BgraImage wide = grey_capture(32'769, 2);
    // Without monitors the frame is the whole 32,769-wide capture, one over the limit.
    Result<std::vector<std::uint8_t>> whole = write(wide, Box{0, 0, 10, 2}, {});
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().is_visible());
    std::vector<MonitorRect> left_part{{0, 0, 32'768, 2, 1}};
    // A monitor covering the left 32,768 columns limits the frame, so the same selection writes.
    EXPECT_TRUE(write(wide, Box{0, 0, 10, 2}, {}, left_part));
}

// Whatever is written must open again: a scene the opener would refuse for what it costs
// to draw is not written, whichever limit it passes.
TEST(EditableDocument, ASceneOverTheDrawingLimitsIsNotWritten) {
    BgraImage capture = grey_capture(1100, 1100);
    std::vector<SceneObject> staircase;
    // Thirty-three 1024 by 1024 blurs, each offset by one pixel, go over the drawing limits; the
    // first two alone pass.
    for (std::uint64_t i = 0; i < 33; ++i) {
        const double at = static_cast<double>(i);
        staircase.push_back(object_of(i + 1, Blur{at, at, at + 1024, at + 1024}, 8));
    }
    // The frame is the whole screen whatever the selection; a small one keeps the test quick.
    Result<std::vector<std::uint8_t>> over = write(capture, Box{0, 0, 8, 8}, staircase);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), "This capture cannot be saved as an editable image.");

    staircase.resize(2);
    EXPECT_TRUE(write(capture, Box{0, 0, 8, 8}, staircase));
}

TEST(EditableDocument, TheFileIsTheExportedPngCarryingTheSceneAtTheLowestVersion) {
    BgraImage capture = grey_capture(64, 48);
    std::vector<SceneObject> boxed{object_of(3, Rectangle{2, 2, 30, 30}), text_box(5, "box")};
    std::vector<SceneObject> blurred = boxed;
    blurred.push_back(object_of(6, Blur{0, 0, 64, 48}, 4));
    std::vector<SceneObject> blank = blurred;
    blank.push_back(text_box(7, "  "));
    struct Case {
        const std::vector<SceneObject>& objects;
        std::uint32_t version;
    } cases[] = {{boxed, 3}, {blurred, 7}, {blank, 8}};

    Box selection{4.5, 6.25, 40.5, 30.75};
    for (const Case& c : cases) {
        Result<std::vector<std::uint8_t>> bytes = write(capture, selection, c.objects);
        ASSERT_TRUE(bytes) << bytes.error().debug();
        auto opened = read_quorv_document(*bytes);
        ASSERT_TRUE(opened);
        std::string_view payload_start(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        EXPECT_NE(payload_start.find("quorvelle-document " + std::to_string(c.version) + "\n"), std::string::npos);

        const Scene& scene = opened->scene;
        // With the frame at the capture's origin, the region keeps its capture coordinates.
        EXPECT_EQ(scene.frame_width, 64u);  // no monitors: the whole capture
        EXPECT_EQ(scene.frame_height, 48u);
        EXPECT_EQ(scene.region.x0, 4.5);
        EXPECT_EQ(scene.region.y1, 30.75);
        EXPECT_EQ(scene.last_id, 50u);
        ASSERT_EQ(scene.objects.size(), c.objects.size());
        for (std::size_t i = 0; i < c.objects.size(); ++i) {
            SceneObject expected = duplicate_object(c.objects[i]);
            // Ids are renumbered 1, 2, 3 in drawing order, and otherwise the objects read back
            // equal.
            expected.id = i + 1;
            EXPECT_TRUE(objects_equal(scene.objects[i], expected)) << i;
        }

        // The file starts as the plain export does; the document chunk sits before IEND.
        Result<BgraImage> image = render_selection_bgra(test::shared_engine(), capture, selection, c.objects, {});
        ASSERT_TRUE(image);
        Result<std::vector<std::uint8_t>> plain = encode_png_bgra(*image);
        ASSERT_TRUE(plain);
        // A PNG ends with the 12-byte IEND chunk. The written file must equal the plain export up
        // to IEND and end with the same 12 bytes, with the document chunk between them.
        std::size_t head = plain->size() - 12;
        EXPECT_TRUE(std::equal(plain->begin(), plain->begin() + static_cast<std::ptrdiff_t>(head), bytes->begin()));
        EXPECT_TRUE(std::equal(plain->end() - 12, plain->end(), bytes->end() - 12));
    }
}

TEST(EditableDocument, TheFrameFollowsTheMonitorsTheSelectionTouches) {
    BgraImage capture = grey_capture(400, 100);
    std::vector<MonitorRect> monitors{{0, 0, 200, 100, 1}, {200, 0, 400, 100, 2}};
    struct Case {
        Box selection;
        std::uint32_t width;
        std::int32_t origin_x;
        double region_x0;
    } cases[] = {
        {{10.5, 20.25, 100.5, 80.75}, 200, 0, 10.5},
        {{210.5, 20.25, 300.5, 80.75}, 200, 200, 10.5},
        {{150, 10, 250, 20}, 400, 0, 150},
    };
    // A selection on the right monitor gets a 200-wide frame at origin 200, so x 210.5 reads as
    // 10.5. One crossing both monitors gets the full 400.
    for (const Case& c : cases) {
        Result<std::vector<std::uint8_t>> bytes = write(capture, c.selection, {}, monitors);
        ASSERT_TRUE(bytes);
        auto opened = read_quorv_document(*bytes);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->scene.frame_width, c.width);
        EXPECT_EQ(opened->scene.origin_x, c.origin_x);
        EXPECT_EQ(opened->scene.region.x0, c.region_x0);
    }
}

TEST(EditableDocument, DocumentErrorsNameTheirMessages) {
    // Each document error maps to its own message.
    EXPECT_EQ(document_error_message(DocumentError::NotEditable), MessageId::DocumentNotEditable);
    EXPECT_EQ(document_error_message(DocumentError::Newer), MessageId::DocumentNewer);
    EXPECT_EQ(document_error_message(DocumentError::Damaged), MessageId::DocumentDamaged);
}

}  // namespace
}  // namespace qv
