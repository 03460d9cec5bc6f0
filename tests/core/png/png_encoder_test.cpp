/*
 * Checks the PNG encoder by encoding generated BGRA images and examining the resulting files in
 * two ways. Each file is decoded back with read_png_bgra and compared with the image made opaque,
 * since no alpha is written. layout_of also walks the raw chunks, checking each CRC, reading the
 * IHDR fields, inflating the joined IDAT data and collecting each row's filter byte. Further tests
 * cover the per-row filter choice, identical bytes when pinned to one CPU, identical bytes from
 * reused or dirty prepared memory, and one plain error for malformed images.
 */
#include "core/png/png_encoder.h"

#include "core/png/png_decoder.h"

#include <sched.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/support/bgra_images.h"

namespace qv {
namespace {

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths, CRCs and IHDR
// fields; bytes 00 00 01 2C give 300.
std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// What an encoded file holds beyond its pixels, which the decoder gives: the chunks in
// order (every CRC checked), the header's fields and each row's filter type.
struct EncodedLayout {
    std::vector<std::string> chunk_types;
    std::uint32_t width = 0, height = 0;
    std::uint8_t bit_depth = 0, colour_type = 0, compression = 0, filter_method = 0, interlace = 0;
    std::vector<std::uint8_t> filters;
};

// Skips the 8-byte signature and steps over chunks of 12 bytes of overhead (length, type, CRC)
// plus data. The CRC is taken over the type and data, so it covers length + 4 bytes starting at
// the type. Inflation assumes 8-bit RGB rows of width * 3 samples plus one filter byte, so width 3
// gives 10-byte rows.
EncodedLayout layout_of(const std::vector<std::uint8_t>& file) {
    EncodedLayout png;
    std::vector<std::uint8_t> stream;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = read_u32(&file[at]);
        // A chunk whose data would run past the end stops the walk early, so the check after the
        // loop then reports the leftover bytes.
        if (at + 12 + length > file.size()) break;
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        const std::uint8_t* data = &file[at + 8];
        EXPECT_EQ(read_u32(data + length), crc32(0, &file[at + 4], length + 4)) << type << " CRC";
        png.chunk_types.push_back(type);
        if (type == "IHDR" && length == 13) {
            png.width = read_u32(data);
            png.height = read_u32(data + 4);
            png.bit_depth = data[8], png.colour_type = data[9], png.compression = data[10];
            png.filter_method = data[11], png.interlace = data[12];
        }
        if (type == "IDAT") stream.insert(stream.end(), data, data + length);
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last chunk";

    const std::size_t row = std::size_t{png.width} * 3 + 1;
    std::vector<std::uint8_t> filtered(row * png.height);
    // The buffer is exactly the expected size, so extra data fails uncompress, and the size check
    // below catches a stream that ends short.
    uLongf size = filtered.size();
    EXPECT_EQ(uncompress(filtered.data(), &size, stream.data(), stream.size()), Z_OK);  // checks the adler32
    EXPECT_EQ(size, filtered.size());
    // The first byte of each filtered row is its filter type.
    for (std::uint32_t y = 0; y < png.height; ++y) png.filters.push_back(filtered[y * row]);
    return png;
}

// The image the decoder reads from `file`, which must be a PNG of `image`'s size.
BgraImage decoded(const std::vector<std::uint8_t>& file, const BgraImage& image) {
    auto read = read_png_bgra(file, image.width, image.height);
    EXPECT_TRUE(read.has_value()) << read.error().debug();
    // An empty image on failure makes the caller's comparison fail instead of dereferencing an
    // empty result.
    return read ? *read : BgraImage{};
}

using test::opaque;

// Deterministic content: the generator always starts from 7, so every run and every call with the
// same size gives the same bytes.
BgraImage image_of(std::uint32_t width, std::uint32_t height) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    std::uint32_t state = 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
            // Advanced for every pixel, noisy or not, so the noise depends only on the pixel's
            // position in scan order.
            state = state * 1664525u + 1013904223u;
            // Flat panels, gradients and noisy patches, so that every filter wins somewhere.
            const bool noisy = (x / 37 + y / 23) % 5 == 0;
            // Byte 0 is blue. Noisy tiles are 37 by 23 pixels, every fifth along each diagonal.
            p[0] = noisy ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>(x);
            // Green alternates in 16-row bands between a flat 200 and a diagonal ramp.
            p[1] = (y / 16) % 2 ? 200 : static_cast<std::uint8_t>(x + y);
            p[2] = static_cast<std::uint8_t>(y * 3);
            p[3] = static_cast<std::uint8_t>(x * y);  // alpha is dropped whatever it holds
        }
    }
    return image;
}

// Gives the samples in the order the encoder filters them: R, G, B with alpha dropped, so {10, 20,
// 30, 0} becomes {30, 20, 10}.
std::vector<std::uint8_t> rgb_of(const BgraImage& image) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        rgb.insert(rgb.end(), {image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]});
    return rgb;
}

TEST(PngEncoder, SinglePixelBecomesRgb) {
    BgraImage image;
    image.width = image.height = 1;
    image.pixels = {10, 20, 30, 0};  // alpha 0 does not make it transparent
    auto file = encode_png_bgra(image);
    ASSERT_TRUE(file.has_value()) << file.error().debug();
    EXPECT_EQ(decoded(*file, image).pixels, (std::vector<std::uint8_t>{10, 20, 30, 255}));
    // Colour type 2 is RGB with no alpha channel.
    EXPECT_EQ(layout_of(*file).colour_type, 2);
}

TEST(PngEncoder, WritesOnlyPlainRgbChunksThatDecodeToTheImage) {
    struct Size {
        std::uint32_t width, height;
    };
    // Small, wide, tall, and large enough to be cut into many strips.
    for (Size size : {Size{3, 2}, Size{8000, 1}, Size{1, 8000}, Size{257, 129}, Size{1500, 1100}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const BgraImage image = image_of(size.width, size.height);
        auto file = encode_png_bgra(image);
        ASSERT_TRUE(file.has_value()) << file.error().debug();
        const EncodedLayout png = layout_of(*file);
        ASSERT_GE(png.chunk_types.size(), 3u);
        EXPECT_EQ(png.chunk_types.front(), "IHDR");
        EXPECT_EQ(png.chunk_types.back(), "IEND");
        // Only IDAT may lie between IHDR and IEND, so no ancillary chunks are allowed.
        for (std::size_t i = 1; i + 1 < png.chunk_types.size(); ++i) EXPECT_EQ(png.chunk_types[i], "IDAT");
        EXPECT_EQ(png.width, size.width);
        EXPECT_EQ(png.height, size.height);
        EXPECT_EQ(png.bit_depth, 8);
        EXPECT_EQ(png.colour_type, 2);
        EXPECT_EQ(png.compression, 0);
        EXPECT_EQ(png.filter_method, 0);
        EXPECT_EQ(png.interlace, 0);
        EXPECT_TRUE(decoded(*file, image) == opaque(image));
    }
}

TEST(PngEncoder, IncompressibleImagesEncodeWhole) {
    // Noise compresses to more than the encoder first sets aside for a strip.
    BgraImage image = image_of(700, 500);
    std::uint32_t state = 5;
    // Every byte, alpha included, is replaced with bits taken from the top of the generator state.
    for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 23);
    auto file = encode_png_bgra(image);
    ASSERT_TRUE(file.has_value());
    // The file must exceed 90% of the raw RGB size: 700 * 500 * 3 * 9 / 10 = 945,000 bytes, so
    // none of the noise can have been dropped.
    EXPECT_GT(file->size(), image.pixels.size() / 4 * 3 * 9 / 10);
    EXPECT_TRUE(decoded(*file, image) == opaque(image));
}

TEST(PngEncoder, EachRowTakesTheFilterWithTheSmallestAbsoluteSum) {
    // Rows of noise, of horizontal ramps, repeats of the row above and smooth slopes, so
    // that each filter is the best one somewhere. 1,200 rows of 901 filtered bytes make
    // four strips, compressed apart, whose first rows (300, 600, 900) repeat the row above:
    // the rule holds there too.
    const std::uint32_t w = 300, h = 1200;
    BgraImage image = image_of(w, h);
    std::uint32_t state = 99;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
            state = state * 1664525u + 1013904223u;
            // Row kind cycles with (y + 2) % 4. Row 0 falls on the copy case, but having no row
            // above, it keeps image_of's content.
            switch ((y + 2) % 4) {
                case 0:
                    p[0] = state >> 24, p[1] = state >> 16, p[2] = state >> 8;
                    break;
                case 1:
                    p[0] = x * 3, p[1] = x * 5, p[2] = 255 - x;
                    break;
                case 2:
                    // Copies only the B, G, R bytes of the pixel directly above; alpha plays no
                    // part in the encoding.
                    if (y > 0) std::copy(p - w * 4, p - w * 4 + 3, p);
                    break;
                case 3:
                    p[0] = x + y * 2, p[1] = (x * y) / 64, p[2] = x / 2 + y;
                    break;
            }
        }
    }
    auto file = encode_png_bgra(image);
    ASSERT_TRUE(file.has_value());
    const EncodedLayout png = layout_of(*file);
    EXPECT_TRUE(decoded(*file, image) == opaque(image));
    const std::vector<std::uint8_t> rgb = rgb_of(image);
    const std::size_t row = w * 3;
    std::set<int> used;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Re-filter the row every way and sum the filtered bytes read as signed.
        std::uint32_t sums[5] = {};
        for (int filter = 0; filter < 5; ++filter) {
            for (std::size_t i = 0; i < row; ++i) {
                const int x = rgb[y * row + i];
                // a is the same sample one pixel left, b the sample above, c the sample
                // above-left, each zero off the image. The predictors are none, sub, up, floor
                // average and Paeth, whose ties prefer a, then b, then c.
                const int a = i >= 3 ? rgb[y * row + i - 3] : 0;
                const int b = y > 0 ? rgb[(y - 1) * row + i] : 0;
                const int c = y > 0 && i >= 3 ? rgb[(y - 1) * row + i - 3] : 0;
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int predictors[5] = {0, a, b, (a + b) / 2, (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c};
                const auto value = static_cast<std::uint8_t>(x - predictors[filter]);
                // The byte is read as a signed magnitude: 250 counts 6 and 128 counts 128.
                sums[filter] += value < 128 ? value : 256 - value;
            }
        }
        int best = 0;
        for (int filter = 1; filter < 5; ++filter)
            if (sums[filter] < sums[best]) best = filter;
        // ASSERT stops at the first wrong row rather than reporting every later one.
        ASSERT_EQ(png.filters[y], best) << "row " << y;
        used.insert(best);
    }
    EXPECT_GE(used.size(), 4u);  // the image really exercises the choice
}

// Encodes once with the process's usual CPUs and once pinned to the lowest CPU it is allowed, and
// requires the same bytes.
TEST(PngEncoder, BytesDoNotDependOnTheCpuCount) {
    const BgraImage image = image_of(1500, 1100);
    auto all = encode_png_bgra(image);
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&one);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &saved)) ++cpu;
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto pinned = encode_png_bgra(image);
    // Restored before the comparison asserts, so a failed comparison does not leave later tests
    // pinned.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    ASSERT_TRUE(all.has_value() && pinned.has_value());
    EXPECT_TRUE(*all == *pinned);
}

// Prepared working memory is reused from strip to strip and may hold anything, a previous
// image's rows among them; the bytes are those of an encoding in fresh memory all the same.
TEST(PngEncoder, PreparedMemoryGivesTheBytesOfFreshMemory) {
    // Returns a copy of the image whose bytes from row from_row to the end are noise.
    auto noisy = [](BgraImage image, std::uint32_t from_row) {
        std::uint32_t state = 11;
        for (std::size_t i = std::size_t{from_row} * image.width * 4; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 23);
        return image;
    };
    // A patterned image, one all noise, one whose rows from 900 on are noise, and two tiny ones.
    const BgraImage images[] = {image_of(1500, 1100), noisy(image_of(1500, 1100), 0), noisy(image_of(1920, 1081), 900),
                                image_of(7, 3), image_of(1, 1)};
    // prepared is memory made for this size; stale is the same memory filled with 0xA5; other_size
    // is made for one more column.
    enum class Memory { prepared, stale, other_size };
    for (const BgraImage& image : images) {
        const auto fresh = encode_png_bgra(image);
        ASSERT_TRUE(fresh.has_value());
        for (Memory kind : {Memory::prepared, Memory::stale, Memory::other_size}) {
            PngEncodeMemory memory = kind == Memory::other_size ? prepare_png_encode(image.width + 1, image.height)
                                                                : prepare_png_encode(image.width, image.height);
            // At least one scratch buffer must exist, or the 0xA5 fill would touch nothing.
            ASSERT_FALSE(memory.scratch.empty());
            if (kind == Memory::stale)
                for (auto& scratch : memory.scratch) std::memset(scratch.get(), 0xA5, memory.scratch_bytes);
            const auto file = encode_png_bgra(image, std::move(memory));
            ASSERT_TRUE(file.has_value());
            EXPECT_TRUE(*file == *fresh) << image.width << "x" << image.height << " memory " << int(kind);
        }
    }
}

TEST(PngEncoder, RejectsMalformedImages) {
    auto sized = [](std::uint32_t width, std::uint32_t height, std::ptrdiff_t extra) {
        BgraImage image;
        image.width = width;
        image.height = height;
        // extra shifts the length from width * height * 4, so 4x4 with -1 gives 63 bytes.
        image.pixels.resize(static_cast<std::size_t>(std::ptrdiff_t(width) * height * 4 + extra));
        return image;
    };
    BgraImage too_wide;
    too_wide.width = 536'870'912;
    too_wide.height = 1;
    BgraImage too_tall;
    too_tall.width = 1;
    too_tall.height = 2'147'483'648u;
    // Zero width, zero height, one byte short and one byte over, then the two oversized images,
    // which are left with no pixels.
    const BgraImage cases[] = {sized(0, 5, 0), sized(5, 0, 0), sized(4, 4, -1), sized(4, 4, 1), too_wide, too_tall};
    for (const auto& image : cases) {
        auto file = encode_png_bgra(image);
        ASSERT_FALSE(file.has_value()) << image.width << "x" << image.height << " " << image.pixels.size();
        EXPECT_EQ(file.error().display(), "Invalid BGRA image dimensions or buffer length");
        EXPECT_EQ(file.error().kind(), ErrorKind::Plain);
    }
}

}  // namespace
}  // namespace qv
