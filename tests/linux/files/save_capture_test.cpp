/*
 * Tests save_capture on a fixed 300×100 checkered capture, with a blur over its right half, a red
 * rectangle, a selection from (5,5) to (100,90) and one monitor. A plain save is expected to be a
 * PNG of the selection only. An editable save is expected to be a .quorv file that is still a
 * valid PNG of the selection, and that also carries the whole frame with the blur applied and the
 * scene objects. When a document was opened from a file, the two kinds of save swap roles.
 * pngcheck, run through the shell, validates the written files.
 */
#include "linux/files/save_capture.h"

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "core/quorv/container.h"
#include "files_test_support.h"
#include "support/environment.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

using test::folder_names;
using test::TempFolder;

// read_text reads in binary mode, so the bytes come back unchanged.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::string text = test::read_text(path);
    return {text.begin(), text.end()};
}

// Checkered pixels, so that a blur shows.
BgraImage checkered_capture(std::uint32_t width, std::uint32_t height) {
    // Starts opaque black, then sets blue, green and red to 0 or 255 by the parity of x+y, leaving
    // alpha at 0xFF.
    BgraImage image = *new_filled_image(width, height, 0xFF000000);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t v = (x + y) % 2 ? 255 : 0;
            std::uint8_t* px = &image.pixels[(std::size_t{y} * width + x) * 4];
            px[0] = px[1] = px[2] = v;
        }
    }
    return image;
}

const std::uint8_t* pixel(const BgraImage& image, std::uint32_t x, std::uint32_t y) {
    // Four bytes per pixel, with rows packed and no padding: pixel (2,1) in a 300-wide image
    // starts at byte (1·300+2)·4 = 1208.
    return &image.pixels[(std::size_t{y} * image.width + x) * 4];
}

class SaveCapture : public ::testing::Test {
protected:
    BgraImage capture = checkered_capture(300, 100);
    // The ids 2 and 5 sit below the last id 9 passed in DocumentSource, and the editable save must
    // carry 9 itself.
    std::vector<SceneObject> objects = [] {
        SceneObject blur;
        blur.id = 2;
        blur.kind = Blur{150, 0, 300, 100};
        blur.width = 6;
        SceneObject box;
        box.id = 5;
        box.kind = Rectangle{10, 10, 60, 60};
        box.color = Rgb{255, 0, 0};
        return std::vector<SceneObject>{blur, box};
    }();
    std::vector<MonitorRect> monitors{{0, 0, 300, 100, 1}};

    // Builds a fresh CaptureSave on each call, so a test can change its document without affecting
    // the others; a path in opened makes it a document opened from that file.
    CaptureSave editor(std::optional<std::filesystem::path> opened = std::nullopt) {
        return CaptureSave{test::shared_engine(), DocumentSource{capture, Box{5, 5, 100, 90}, objects, {}, 9, monitors},
                           opened};
    }
};

TEST_F(SaveCapture, APlainSaveIsThePngOfTheSelection) {
    TempFolder folder;
    Result<SavedCapture> saved = save_capture(editor(), false, folder.path());
    ASSERT_TRUE(saved) << saved.error().debug();
    EXPECT_EQ(saved->path, folder / "001.png");
    EXPECT_FALSE(saved->editable);
    Result<BgraImage> image = decode_png_file(saved->path);
    ASSERT_TRUE(image);
    // The selection spans 5 to 100 across and 5 to 90 down, which gives 95×85.
    EXPECT_EQ(image->width, 95u);
    EXPECT_EQ(image->height, 85u);
    EXPECT_EQ(pixel(*image, 5, 20)[2], 255) << "the rectangle's outline";
    int status = 0;
    test::run_capture("pngcheck -q " + saved->path.string(), &status);
    EXPECT_EQ(status, 0);
}

TEST_F(SaveCapture, AnEditableSaveCarriesTheBlurredFrameAndReadsBack) {
    TempFolder folder;
    Result<SavedCapture> saved = save_capture(editor(), true, folder.path());
    ASSERT_TRUE(saved) << saved.error().debug();
    EXPECT_EQ(saved->path, folder / "001.quorv");
    EXPECT_TRUE(saved->editable);
    int status = 0;
    std::string report = test::run_capture("pngcheck -v " + saved->path.string() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    // The document rides in a "quRV" chunk, which pngcheck -v lists by name.
    EXPECT_NE(report.find("quRV"), std::string::npos) << report;

    std::vector<std::uint8_t> bytes = read_bytes(saved->path);
    auto opened = read_quorv_document(bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->scene.objects.size(), 2u);
    EXPECT_EQ(opened->scene.last_id, 9u);
    // The frame is stored as a PNG of its own, at the scene's full frame size rather than the
    // selection's size.
    Result<BgraImage> frame = read_png_bgra(opened->frame_png, opened->scene.frame_width, opened->scene.frame_height);
    ASSERT_TRUE(frame) << frame.error().debug();
    EXPECT_EQ(frame->width, 300u);
    // Neighbouring pixels of opposite parity keep their values, so the checker pattern survives
    // outside the blur.
    EXPECT_EQ(pixel(*frame, 20, 20)[0], pixel(capture, 20, 20)[0]) << "outside the blur: the screen as captured";
    EXPECT_EQ(pixel(*frame, 21, 20)[0], pixel(capture, 21, 20)[0]);
    // A blur over a 0/255 checker averages towards grey, so the saved value must lie well inside
    // both ends.
    std::uint8_t blurred = pixel(*frame, 200, 50)[0];
    EXPECT_GT(blurred, 40) << "the unblurred screen never reaches the file";
    EXPECT_LT(blurred, 215);

    Result<BgraImage> shown = decode_png_file(saved->path);
    ASSERT_TRUE(shown);
    // Read as a plain PNG, the same file shows only the selection.
    EXPECT_EQ(shown->width, 95u);
}

TEST_F(SaveCapture, OnAnOpenedDocumentTheTwoSavesSwap) {
    TempFolder folder;
    std::filesystem::path opened = folder / "mine.quorv";
    test::write_text(opened, "old document");

    // For an opened document, the plain save rewrites that file in place as an editable document.
    Result<SavedCapture> rewritten = save_capture(editor(opened), false, folder.path());
    ASSERT_TRUE(rewritten) << rewritten.error().debug();
    EXPECT_EQ(rewritten->path, opened);
    EXPECT_TRUE(rewritten->editable);
    EXPECT_TRUE(read_quorv_document(read_bytes(opened)));

    // The editable flag now exports a numbered PNG beside the document and leaves the document
    // file in place.
    Result<SavedCapture> exported = save_capture(editor(opened), true, folder.path());
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->path, folder / "001.png");
    EXPECT_FALSE(exported->editable);
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"001.png", "mine.quorv"}));
}

TEST_F(SaveCapture, AFailedSaveWritesNothing) {
    TempFolder folder;
    CaptureSave no_selection = editor();
    // Without a selection the save fails before any file is created.
    no_selection.document.selection = std::nullopt;
    Result<SavedCapture> saved = save_capture(no_selection, true, folder.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "Select a capture region first");
    EXPECT_TRUE(folder_names(folder.path()).empty());
}

}  // namespace
}  // namespace qv
