/*
 * Exercises the libpng-backed PNG decoding in three ways: read_png_bgra on bytes with the width
 * and height the caller expects, decode_png_file on a path, and png_decoded_size on row arithmetic
 * alone. Most fixtures are built with the test PNG writer from a deterministic sample function.
 * The expected BGRA pixels are worked out from the same samples as they are packed, so no second
 * decoder is involved. Every expected pixel has alpha 255, so the tests require alpha channels and
 * tRNS to be dropped. The PngFiles fixture gives each file test its own temporary folder and
 * removes it afterwards.
 */
#include "core/png/png_decoder.h"

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/quorv/container.h"
#include "core/support/unblocking_fifo.h"
#include "support/png_writer_for_tests.h"

namespace qv {
namespace {

using test::PngLayout;

// One row of the colour table: the name shown in the failure trace, the libpng colour type and bit
// depth, and whether a tRNS chunk is added.
struct ColourCase {
    const char* name;
    int colour_type;
    int bit_depth;
    bool trns = false;
};

// Samples per pixel of a colour type; grey and palette fall to the default of one.
int channels_of(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// The sample of channel c at (x, y), spread over the whole range of the depth.
std::uint32_t sample(std::uint32_t x, std::uint32_t y, int c, int depth) {
    // Each coordinate and channel is weighted by a different odd constant, then the sum is
    // multiplied once more with wraparound modulo 2^32, so neighbouring pixels and channels get
    // unrelated values; at (0, 0) channel 0 the product is 0.
    const std::uint32_t v = (x * 7919u + y * 104729u + c * 1299709u) * 2654435761u;
    // Drops the weakest low bits and masks to the depth, e.g. depth 4 keeps bits 7..10 as a value
    // in 0..15.
    return (v >> 7) & ((1u << depth) - 1);
}

// Reduces a sample to 8 bits as the decoder is expected to.
std::uint8_t to_8_bits(std::uint32_t v, int depth) {
    // 16-bit samples keep only their high byte, e.g. 0xABCD becomes 0xAB.
    if (depth == 16) return static_cast<std::uint8_t>(v >> 8);
    if (depth == 8) return static_cast<std::uint8_t>(v);
    // Low depths are stretched to the full byte range: depth 2 value 2 gives 2*255/3 = 170, and
    // depth 1 value 1 gives 255.
    return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
}

// A PNG of the case and the BGRA pixels it must decode to, worked out from the samples.
std::pair<PngLayout, std::vector<std::uint8_t>> colour_fixture(const ColourCase& c, bool interlaced) {
    PngLayout layout;
    layout.width = 13;
    layout.height = 11;  // odd sizes leave the interlace passes partly empty
    layout.colour_type = c.colour_type;
    layout.bit_depth = c.bit_depth;
    layout.interlaced = interlaced;
    // Samples per pixel of the colour type; it sets both how many samples each pixel packs and
    // which expected-pixel branch below applies.
    const int channels = channels_of(c.colour_type);
    const bool palette = c.colour_type == PNG_COLOR_TYPE_PALETTE;
    if (palette) {
        // One palette entry per possible index (2^depth), stored as three bytes; i*101 wraps
        // through the uint8_t cast.
        for (int i = 0; i < (1 << c.bit_depth); ++i)
            layout.palette.insert(layout.palette.end(),
                                  {static_cast<std::uint8_t>(i * 3 + 1), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 101)});
    }
    if (c.trns) {
        if (palette) {
            // One alpha per palette entry, wrapping at 256; the expected pixels below still use
            // 255.
            for (int i = 0; i < (1 << c.bit_depth); ++i) layout.trns.push_back(static_cast<std::uint8_t>(i * 17));
        } else {
            // The colour of pixel (0, 0) is the transparent one.
            for (int ch = 0; ch < channels; ++ch) {
                const std::uint32_t v = sample(0, 0, ch, c.bit_depth);
                // tRNS for grey and RGB stores each channel as a two-byte big-endian value at
                // every depth, so below 16 bits the high byte is just zero.
                layout.trns.insert(layout.trns.end(),
                                   {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
            }
        }
    }
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        std::vector<std::uint8_t> row;
        // Bits already packed into the current row at sub-byte depths; it restarts each row
        // because rows begin on a byte boundary.
        int bits = 0;
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            std::uint32_t v[4] = {};
            for (int ch = 0; ch < channels; ++ch) {
                v[ch] = sample(x, y, ch, c.bit_depth);
                if (c.bit_depth == 16) {
                    row.insert(row.end(), {static_cast<std::uint8_t>(v[ch] >> 8), static_cast<std::uint8_t>(v[ch])});
                } else if (c.bit_depth == 8) {
                    row.push_back(static_cast<std::uint8_t>(v[ch]));
                } else {
                    // A new byte is started whenever the previous one is full; the unused low bits
                    // of a row's last byte stay zero.
                    if (bits % 8 == 0) row.push_back(0);
                    // Packs samples from the most significant bit down: at depth 2 the shifts run
                    // 6, 4, 2, 0.
                    row.back() |= static_cast<std::uint8_t>(v[ch] << (8 - c.bit_depth - bits % 8));
                    bits += c.bit_depth;
                }
            }
            if (palette) {
                // The palette entry of the index, reordered from R, G, B to B, G, R.
                expected.insert(expected.end(), {layout.palette[3 * v[0] + 2], layout.palette[3 * v[0] + 1],
                                                 layout.palette[3 * v[0]], 255});
            } else if (channels <= 2) {
                const std::uint8_t g = to_8_bits(v[0], c.bit_depth);
                expected.insert(expected.end(), {g, g, g, 255});
            } else {
                // RGB and RGBA reversed to B, G, R.
                expected.insert(expected.end(), {to_8_bits(v[2], c.bit_depth), to_8_bits(v[1], c.bit_depth),
                                                 to_8_bits(v[0], c.bit_depth), 255});
            }
        }
        layout.rows.push_back(row);
    }
    return {layout, expected};
}

// Every bit depth PNG allows for each colour type, and tRNS variants for the types that can carry
// it.
const ColourCase colour_cases[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
    {"grey 2 tRNS", PNG_COLOR_TYPE_GRAY, 2, true},
    {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, true},
    {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, true},
    {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"rgb 8", PNG_COLOR_TYPE_RGB, 8},
    {"rgb 16", PNG_COLOR_TYPE_RGB, 16},
    {"rgb 8 tRNS", PNG_COLOR_TYPE_RGB, 8, true},
    {"rgb 16 tRNS", PNG_COLOR_TYPE_RGB, 16, true},
    {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
    {"palette 4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, true},
    {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true},
};

TEST(PngDecoder, EveryColourTypeAndDepthBecomesOpaqueBgra) {
    for (const ColourCase& c : colour_cases) {
        // Each case is also decoded interlaced, which takes a different path through libpng.
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (interlaced ? " interlaced" : ""));
            auto [layout, expected] = colour_fixture(c, interlaced);
            const auto file = test::write_png(layout);
            auto image = read_png_bgra(file, layout.width, layout.height);
            ASSERT_TRUE(image.has_value()) << image.error().debug();
            EXPECT_EQ(image->width, layout.width);
            EXPECT_EQ(image->height, layout.height);
            // A decoded PNG is expected at the origin.
            EXPECT_EQ(image->x, 0);
            EXPECT_EQ(image->y, 0);
            EXPECT_EQ(image->pixels, expected);
        }
    }
}

class PngFiles : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and separate tests out of one
        // another's folders.
        folder_ =
            std::filesystem::temp_directory_path() / ("qv-png-" + std::to_string(getpid()) + "-" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        auto path = folder_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::filesystem::path folder_;
};

TEST_F(PngFiles, FileDecodesLikeTheSameBytesInMemory) {
    // Noise, so the file spans many reads of the file buffer.
    auto [layout, expected] = colour_fixture({"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16}, true);
    // The small file must decode through a file exactly as the fixture predicts.
    const auto small_file = test::write_png(layout);
    auto from_file = decode_png_file(write("small.png", small_file));
    ASSERT_TRUE(from_file.has_value()) << from_file.error().debug();
    EXPECT_EQ(from_file->pixels, expected);

    PngLayout noise;
    noise.width = 300;
    noise.height = 200;
    noise.colour_type = PNG_COLOR_TYPE_RGB;
    std::uint32_t state = 1;
    for (std::uint32_t y = 0; y < noise.height; ++y) {
        std::vector<std::uint8_t> row(noise.width * 3);
        // A linear congruential step keeps the top byte as the sample; noise does not compress, so
        // the file passes 20,000 bytes.
        for (auto& byte : row) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        noise.rows.push_back(row);
    }
    const auto noise_file = test::write_png(noise);
    ASSERT_GT(noise_file.size(), 20'000u);
    auto decoded = decode_png_file(write("noise.png", noise_file));
    auto in_memory = read_png_bgra(noise_file, 300, 200);
    ASSERT_TRUE(decoded.has_value() && in_memory.has_value());
    // Compares the whole decoded image, pixels and geometry, with the in-memory decode of the same
    // bytes.
    EXPECT_EQ(*decoded, *in_memory);
}

TEST_F(PngFiles, MissingOrUnreadableFilesGiveTheSystemError) {
    // The error carries the system's errno value: ENOENT for a missing path, EISDIR for a folder.
    auto missing = decode_png_file(folder_ / "nothing.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::System);
    EXPECT_EQ(missing.error().code(), ENOENT);
    auto folder = decode_png_file(folder_);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().code(), EISDIR);
    // An empty file must fail; the test accepts any kind of error.
    auto empty = decode_png_file(write("empty.png", {}));
    EXPECT_FALSE(empty.has_value());
    // The decode is run through read_beside_a_fifo with the fifo's path; the test expects a
    // refusal by message.
    auto fifo = test::read_beside_a_fifo(folder_ / "fifo.png", [&] { return decode_png_file(folder_ / "fifo.png"); });
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error().display(), (folder_ / "fifo.png").string() + " is not a regular file");
}

// An 8-bit RGB image whose pixel (x, y) is (x, y, 7), the coordinates wrapping at 256.
std::vector<std::uint8_t> small_rgb_png(std::uint32_t width, std::uint32_t height) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colour_type = PNG_COLOR_TYPE_RGB;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (std::uint32_t x = 0; x < width; ++x)
            row.insert(row.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
        layout.rows.push_back(row);
    }
    return test::write_png(layout);
}

TEST(PngDecoder, UnexpectedSizeFailsBeforeAnyPixelIsDecoded) {
    auto file = small_rgb_png(100, 50);
    // Damage the image data: the size check must come first.
    for (std::size_t i = 60; i < file.size() - 20; ++i) file[i] ^= 0x5A;
    // One row more, one column less, and the sides swapped: the check compares width and height
    // one by one, not their product.
    for (auto [w, h] : {std::pair{100u, 51u}, std::pair{99u, 50u}, std::pair{50u, 100u}}) {
        auto image = read_png_bgra(file, w, h);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().display(), "PNG of an unexpected size");
    }
}

// A file of the given header followed by a tiny valid zlib stream and IEND.
std::vector<std::uint8_t> header_only_png(std::uint32_t width, std::uint32_t height, int depth, int colour) {
    auto file = test::png_signature();
    auto ihdr = test::png_chunk("IHDR", test::ihdr_data(width, height, depth, colour));
    file.insert(file.end(), ihdr.begin(), ihdr.end());
    auto idat = test::png_chunk("IDAT", {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    file.insert(file.end(), idat.begin(), idat.end());
    auto iend = test::png_chunk("IEND", {});
    file.insert(file.end(), iend.begin(), iend.end());
    return file;
}

TEST(PngDecoder, HostileFilesFailWithoutCrashingOrHugeAllocations) {
    // The undamaged file must decode, so every failure below comes from its change.
    const auto good = small_rgb_png(40, 30);
    ASSERT_TRUE(read_png_bgra(good, 40, 30).has_value());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t width, height;
        const char* error;  // exact text where it is ours, else null
    };
    std::vector<Case> cases;
    // Cuts inside the signature (5), after it (8), inside IHDR (20), past IHDR (40), halfway, and
    // 25 bytes short, which takes IEND and the end of IDAT.
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{20}, std::size_t{40},
                               good.size() / 2, good.size() - 25}) {
        cases.push_back({"truncated", std::vector(good.begin(), good.begin() + length), 40, 30, nullptr});
    }
    auto bad_signature = good;
    bad_signature[1] = 'Q';
    cases.push_back({"bad signature", bad_signature, 40, 30, nullptr});
    auto bad_header_crc = good;
    bad_header_crc[8 + 8 + 13] ^= 1;  // first byte of the IHDR CRC
    cases.push_back({"bad IHDR CRC", bad_header_crc, 40, 30, nullptr});
    auto bad_data_crc = good;
    // IEND is the last 12 bytes, so the byte before it ends the IDAT CRC.
    bad_data_crc[good.size() - 12 - 1] ^= 1;  // last byte of the IDAT CRC
    cases.push_back({"bad IDAT CRC", bad_data_crc, 40, 30, nullptr});
    auto bad_data = good;
    // Signature 8, IHDR 25 and IDAT header 8, plus 2 to step over the zlib header.
    bad_data[8 + 25 + 8 + 2] ^= 0xFF;  // inside the deflate stream
    cases.push_back({"damaged stream", bad_data, 40, 30, nullptr});
    // Declared sizes far beyond the data: refused before the pixels are allocated.
    cases.push_back({"over the side limit", header_only_png(1'000'001, 1, 8, 2), 1'000'001, 1, nullptr});
    cases.push_back({"2^31-1 wide", header_only_png(0x7FFFFFFF, 1, 8, 2), 0x7FFFFFFF, 1, nullptr});
    cases.push_back(
        {"too many pixels", header_only_png(1'000'000, 1'000'000, 8, 6), 1'000'000, 1'000'000, "PNG too large"});
    // 32769 * 32768 is 2^30 + 32768 pixels; the refusal is expected even at 1 bit per pixel.
    cases.push_back({"just over 2^30 pixels", header_only_png(32769, 32768, 1, 0), 32769, 32768, "PNG too large"});
    // 16000 * 16000 is 256 million pixels, under the pixel limit, so the refusal must come from
    // the data length instead.
    cases.push_back({"large image, tiny data", header_only_png(16000, 16000, 16, 6), 16000, 16000,
                     "PNG data too short for its size"});
    cases.push_back({"large 1-bit image, tiny data", header_only_png(16384, 16384, 1, 0), 16384, 16384,
                     "PNG data too short for its size"});
    cases.push_back({"zero width", header_only_png(0, 10, 8, 2), 0, 10, nullptr});
    cases.push_back({"bad depth", header_only_png(10, 10, 3, 2), 10, 10, nullptr});

    for (const Case& c : cases) {
        auto image = read_png_bgra(c.bytes, c.width, c.height);
        // Every refusal must come with a readable message; exact text is checked only where the
        // case gives it.
        ASSERT_FALSE(image.has_value()) << c.name;
        EXPECT_FALSE(image.error().display().empty()) << c.name;
        if (c.error) {
            EXPECT_EQ(image.error().display(), c.error) << c.name;
        }
    }
}

TEST(PngDecoder, DamageLibpngCallsBenignFailsTheImage) {
    // The stream holds twice the rows the header declares: libpng would decode the first
    // half and only mention the rest.
    const auto file = small_rgb_png(40, 30);
    ASSERT_TRUE(read_png_bgra(file, 40, 30).has_value());
    // A 40x60 image whose IHDR is then overwritten with one declaring 30 rows.
    auto extra_rows = small_rgb_png(40, 60);
    auto ihdr = test::png_chunk("IHDR", test::ihdr_data(40, 30, 8, 2));
    // Both IHDR chunks are 25 bytes, so the copy replaces the old one exactly and leaves the
    // offsets of what follows unchanged.
    std::copy(ihdr.begin(), ihdr.end(), extra_rows.begin() + 8);
    auto image = read_png_bgra(extra_rows, 40, 30);
    ASSERT_FALSE(image.has_value());
    // The test expects libpng's message to become the error.
    EXPECT_EQ(image.error().display(), "IDAT: Too much image data");
}

TEST(PngDecoder, RowArithmeticIsCheckedBeforeDecoding) {
    struct Case {
        std::uint32_t width, height;
        unsigned bits;
        std::size_t output;
        std::optional<std::size_t> size;
        const char* error;
    };
    // The decoded size is height * ceil(width * bits / 8), refused above the output size: 10
    // pixels at 32 bits is 40 bytes * 3 rows = 120, at 24 bits 90, at 64 bits 240 > 120.
    const Case cases[] = {
        {10, 3, 32, 120, 120, nullptr},
        {10, 3, 24, 120, 90, nullptr},
        {10, 3, 1, 120, 6, nullptr},  // 10 bits round up to 2 bytes a row
        {10, 3, 64, 120, std::nullopt, "PNG rows larger than its pixels"},
        {10, 3, 40, 120, std::nullopt, "PNG rows larger than its pixels"},
        {0xFFFFFFFF, 0xFFFFFFFF, 64, SIZE_MAX, std::nullopt, "PNG too large"},
    };
    for (const Case& c : cases) {
        auto size = png_decoded_size(c.width, c.height, c.bits, c.output);
        if (c.size) {
            ASSERT_TRUE(size.has_value()) << c.width << "x" << c.height << "x" << c.bits;
            EXPECT_EQ(*size, *c.size);
        } else {
            ASSERT_FALSE(size.has_value());
            EXPECT_EQ(size.error().display(), c.error);
        }
    }
}

TEST(PngDecoder, StaysSilentAboutChunksItSkips) {
    auto [layout, expected] = colour_fixture({"rgb 8", PNG_COLOR_TYPE_RGB, 8}, false);
    // A text chunk over the decoder's chunk limit and a large private chunk.
    std::vector<std::uint8_t> text(9 * 1024 * 1024, 'a');
    text[7] = 0;  // keyword "aaaaaaa"
    layout.extra_chunks.push_back({"zTXt", text});
    layout.extra_chunks.push_back({"prVt", std::vector<std::uint8_t>(3 * 1024 * 1024, 1)});
    const auto file = test::write_png(layout);
    // Only the decode runs between capture and read-back, so any warning it printed would appear
    // in these strings.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto image = read_png_bgra(file, layout.width, layout.height);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
    ASSERT_TRUE(image.has_value()) << image.error().debug();
    // Skipped chunks must not change the pixels.
    EXPECT_EQ(image->pixels, expected);
}

TEST_F(PngFiles, TinyFileClaimingAHugeImageIsRefusedBeforeAllocating) {
    // The header declares 16000x16000 RGBA, about 1 GB of pixels, behind a file of under a hundred
    // bytes.
    auto image = decode_png_file(write("huge.png", header_only_png(16000, 16000, 8, 6)));
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().display(), "PNG data too short for its size");
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    // A missing file gives an empty vector, which the size assertion below catches.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fuzzer findings: files of about a hundred bytes whose chunk declares up to 2 GB, which
// once made libpng allocate and clear the whole declared length before noticing the end
// of the data. In a file, in memory, and as the frame of an editable image, they must be
// refused by the length check itself.
TEST(PngDecoder, ChunkLongerThanTheRestOfTheInputIsRefusedUnread) {
    const std::string refusal = "PNG chunk longer than the data that follows it";
    const std::filesystem::path folder = std::filesystem::path(QV_TEST_DATA) / "png" / "oversized_chunks";
    for (const char* name :
         {"text_chunk_2gb.png", "text_chunk_2gb_after_gamma.png", "after_chromaticities.png", "after_time.png"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / name;
        const auto bytes = file_bytes(path);
        ASSERT_GE(bytes.size(), 24u);
        // Width and height are the first eight bytes of the IHDR data, big-endian, after the
        // 8-byte signature and the chunk's length and type.
        const std::uint32_t width = bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
        const std::uint32_t height = bytes[20] << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];

        auto from_file = decode_png_file(path);
        ASSERT_FALSE(from_file.has_value());
        EXPECT_EQ(from_file.error().display(), refusal);
        auto from_memory = read_png_bgra(bytes, width, height);
        ASSERT_FALSE(from_memory.has_value());
        EXPECT_EQ(from_memory.error().display(), refusal);

        // A scene whose frame and region match the size declared by the damaged file.
        const std::string scene = "frame " + std::to_string(width) + " " + std::to_string(height) +
                                  "\norigin 0 0\nregion 0 0 " + std::to_string(width) + " " + std::to_string(height) +
                                  "\nlast 0\n";
        // The damaged file is carried as the frame inside a 2x2 carrier PNG and must come back out
        // intact before it is refused.
        auto document = embed_document_chunk(small_rgb_png(2, 2), document_payload(1, scene, bytes));
        ASSERT_TRUE(document.has_value());
        auto opened = read_quorv_document(*document);
        ASSERT_TRUE(opened.has_value());
        auto frame = read_png_bgra(opened->frame_png, width, height);
        ASSERT_FALSE(frame.has_value());
        EXPECT_EQ(frame.error().display(), refusal);
    }

    // The check is exact: an image data chunk may reach the end of the input, not beyond.
    const auto good = small_rgb_png(3, 3);
    ASSERT_TRUE(read_png_bgra(good, 3, 3).has_value());
    // In small_rgb_png the IDAT follows the 25-byte IHDR directly.
    const std::size_t idat_at = 8 + 25;
    const std::uint32_t idat_length =
        good[idat_at] << 24 | good[idat_at + 1] << 16 | good[idat_at + 2] << 8 | good[idat_at + 3];
    // Confirms the layout: the IDAT (12 bytes of framing plus its data) is followed only by the
    // 12-byte IEND.
    ASSERT_EQ(good.size(), idat_at + 12 + idat_length + 12);
    // A declared length of idat_length + 12 reaches exactly the end of the input by swallowing
    // IEND; one byte more goes past it.
    for (std::uint32_t declared : {idat_length + 12, idat_length + 13, idat_length + 0x10000, 0x7FFFFFFFu}) {
        auto damaged = good;
        // Writes the declared length big-endian over the IDAT length field.
        for (int i = 0; i < 4; ++i) damaged[idat_at + i] = static_cast<std::uint8_t>(declared >> (24 - 8 * i));
        auto image = read_png_bgra(damaged, 3, 3);
        ASSERT_FALSE(image.has_value());
        if (declared == idat_length + 12) {
            EXPECT_NE(image.error().display(), refusal);  // fails on its checksum instead
        } else {
            EXPECT_EQ(image.error().display(), refusal) << declared;
        }
    }
}

}  // namespace
}  // namespace qv
