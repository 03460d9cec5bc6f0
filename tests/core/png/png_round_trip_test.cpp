/*
 * Round-trips generated screen-like images through the encoder and checks the files with outside
 * tools as well as this code's own decoders. Each size is encoded, written to a temporary folder
 * private to the test, passed through pngcheck, decoded from memory and from disk, and converted
 * back to raw RGB by ImageMagick's convert. Every decode must give the image's colours with alpha
 * made opaque.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/png/png_decoder.h"
#include "core/png/png_encoder.h"
#include "core/support/bgra_images.h"
#include "support/environment.h"

namespace qv {
namespace {

// Mid-grey background, near-white windows holding dark glyph-like dots, and a bottom-right
// quadrant of photo-like gradients jittered by the top bits of the generator.
BgraImage screen_like(std::uint32_t width, std::uint32_t height) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    std::uint32_t state = 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
            state = state * 1664525u + 1013904223u;
            const bool window = x % 200 > 20 && y % 150 > 30;
            const bool glyph = window && (x * 7 + y * 3) % 11 < 3 && y % 16 < 10;
            const bool photo = x > width / 2 && y > height / 2;
            p[0] = photo ? static_cast<std::uint8_t>(x + (state >> 29)) : glyph ? 20 : window ? 245 : 90;
            p[1] = photo ? static_cast<std::uint8_t>(y * 2 + (state >> 30)) : glyph ? 20 : window ? 245 : 60;
            p[2] = photo ? static_cast<std::uint8_t>(x ^ y) : glyph ? 30 : window ? 248 : 40;
            p[3] = static_cast<std::uint8_t>(x);  // not 255: alpha must come back opaque
        }
    }
    return image;
}

using test::opaque;

class PngRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep folders of concurrent runs and of different tests
        // apart; TearDown removes the folder.
        folder_ =
            std::filesystem::temp_directory_path() / ("qv-png-rt-" + std::to_string(getpid()) + "-" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(PngRoundTrip, EncodedFilesPassPngcheckAndDecodeExactly) {
    struct Size {
        std::uint32_t width, height;
    };
    for (Size size : {Size{1, 1}, Size{8000, 1}, Size{1, 8000}, Size{333, 77}, Size{1920, 1080}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const BgraImage image = screen_like(size.width, size.height);
        auto file = encode_png_bgra(image);
        ASSERT_TRUE(file.has_value()) << file.error().debug();
        const auto path = folder_ / "out.png";
        // The temporary stream closes at the end of the statement, flushing the bytes before
        // pngcheck reads the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), file->size());

        int status = -1;
        // stderr is merged into the report so that any failure message shows in the assertion.
        const std::string report = test::run_capture("pngcheck " + path.string() + " 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find("OK"), std::string::npos) << report;

        auto in_memory = read_png_bgra(*file, size.width, size.height);
        ASSERT_TRUE(in_memory.has_value()) << in_memory.error().debug();
        EXPECT_TRUE(*in_memory == opaque(image));
        auto from_disk = decode_png_file(path);
        ASSERT_TRUE(from_disk.has_value()) << from_disk.error().debug();
        EXPECT_TRUE(*from_disk == *in_memory);

        // Another decoder reads the same colours.
        const std::string rgb = test::run_capture("convert " + path.string() + " -depth 8 rgb:-", &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(rgb.size(), std::size_t{size.width} * size.height * 3);
        bool same = true;
        // i steps through BGRA pixels and j through RGB samples, so red is compared with pixels[i
        // + 2].
        for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
            same = same && static_cast<std::uint8_t>(rgb[j]) == image.pixels[i + 2] &&
                   static_cast<std::uint8_t>(rgb[j + 1]) == image.pixels[i + 1] &&
                   static_cast<std::uint8_t>(rgb[j + 2]) == image.pixels[i];
        }
        EXPECT_TRUE(same);
    }
}

}  // namespace
}  // namespace qv
