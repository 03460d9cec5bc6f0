/*
 * Tests save_png_file: an image must come back byte for byte from the PNG it writes, and an image
 * that the encoder rejects must leave the folder empty rather than holding an empty or partial
 * file.
 */
#include "linux/files/save_png_file.h"

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "files_test_support.h"

namespace qv {
namespace {

TEST(SavePngFile, WritesAPngThatDecodesToTheImage) {
    test::TempFolder folder;
    Result<BgraImage> image = new_filled_image(3, 2, 0xFF336699);
    ASSERT_TRUE(image);
    image->pixels[4] = 0x10;  // one pixel's blue byte differs
    ASSERT_TRUE(save_png_file(*image, folder / "out.png"));
    Result<BgraImage> back = decode_png_file(folder / "out.png");
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_EQ(back->pixels, image->pixels);
    EXPECT_EQ(test::folder_names(folder.path()), std::vector<std::string>{"out.png"});
}

TEST(SavePngFile, AnImageTheEncoderRefusesWritesNothing) {
    test::TempFolder folder;
    BgraImage broken;
    broken.width = 4;
    broken.height = 4;  // and no pixels
    // A 4×4 image needs 64 pixel bytes; with none the encoder refuses it.
    EXPECT_FALSE(save_png_file(broken, folder / "out.png"));
    EXPECT_TRUE(test::folder_names(folder.path()).empty());
}

}  // namespace
}  // namespace qv
