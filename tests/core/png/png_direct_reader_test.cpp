#include "core/png/png_direct_reader.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/png/png_decoder.h"
#include "support/png_writer_for_tests.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A PNG assembled by hand around `filtered` (filter byte and samples per row), so that
// every filter type is certain to occur; the stream is cut into IDAT chunks of `cut` bytes.
Bytes png_of(std::uint32_t width, std::uint32_t height, int colour_type, const Bytes& filtered, std::size_t cut = 97) {
    uLongf size = compressBound(filtered.size());
    Bytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, filtered.data(), filtered.size(), 6), Z_OK);
    stream.resize(size);
    Bytes file = test::png_signature();
    append(file, test::png_chunk("IHDR", test::ihdr_data(width, height, 8, colour_type)));
    append(file, test::png_chunk("tEXt", Bytes{'a', 0, 'b'}));
    for (std::size_t at = 0; at < stream.size(); at += cut)
        append(file,
               test::png_chunk("IDAT", Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + cut))));
    append(file, test::png_chunk("IEND", {}));
    return file;
}

// Filtered rows of pseudo-random samples, the filter types taken in turn: any bytes are
// valid filtered data, and every predictor meets every kind of neighbour.
Bytes filtered_rows(std::uint32_t width, std::uint32_t height, int channels) {
    Bytes rows;
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(static_cast<std::uint8_t>(y % 5));
        for (std::uint32_t i = 0; i < width * channels; ++i) {
            state = state * 1664525u + 1013904223u;
            rows.push_back(static_cast<std::uint8_t>(state >> 24));
        }
    }
    return rows;
}

TEST(PngDirectReader, EveryFilterDecodesAsLibpngDecodesIt) {
    // Widths around the 16-byte steps of the vector code; RGB and RGBA.
    for (int colour_type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        for (std::uint32_t width : {1u, 5u, 16u, 37u}) {
            SCOPED_TRACE("colour type " + std::to_string(colour_type) + ", width " + std::to_string(width));
            const int channels = colour_type == PNG_COLOR_TYPE_RGB ? 3 : 4;
            const std::uint32_t height = 12;
            const Bytes file = png_of(width, height, colour_type, filtered_rows(width, height, channels));
            auto reference = read_png_samples(file);  // libpng
            ASSERT_TRUE(reference.has_value()) << reference.error().debug();
            Bytes expected;
            for (std::size_t i = 0; i < reference->samples.size(); i += channels)
                append(expected, {reference->samples[i + 2], reference->samples[i + 1], reference->samples[i], 255});

            auto direct = read_plain_png_bgra(file);
            ASSERT_TRUE(direct.has_value());
            EXPECT_EQ(direct->width, width);
            EXPECT_EQ(direct->height, height);
            EXPECT_EQ(direct->pixels, expected);
        }
    }
}

// Each file is one the direct reader must leave to libpng: another kind of PNG (which
// libpng decodes) or a damaged one (which libpng refuses, with its own words).
TEST(PngDirectReader, LeavesOtherKindsAndDamagedFilesToLibpng) {
    const std::uint32_t w = 6, h = 4;
    const Bytes good = filtered_rows(w, h, 3);
    auto with = [&](std::function<void(Bytes&)> change) {
        Bytes rows = good;
        change(rows);
        return png_of(w, h, PNG_COLOR_TYPE_RGB, rows);
    };
    auto assembled = [&](std::function<void(Bytes&)> change) {
        Bytes file = png_of(w, h, PNG_COLOR_TYPE_RGB, good, 1 << 20);
        change(file);
        return file;
    };
    // Offsets in a file of one IDAT: signature 8, IHDR 25, tEXt 15, then the IDAT.
    const std::size_t idat = 8 + 25 + 15;
    // The file with its stream changed and framed again.
    auto restreamed = [&](std::function<void(Bytes&)> change) {
        return assembled([&](Bytes& file) {
            Bytes stream(file.begin() + idat + 8, file.end() - 12 - 4);
            change(stream);
            Bytes rebuilt(file.begin(), file.begin() + idat);
            append(rebuilt, test::png_chunk("IDAT", stream));
            append(rebuilt, test::png_chunk("IEND", {}));
            file = rebuilt;
        });
    };
    struct Case {
        const char* name;
        Bytes file;
        bool libpng_decodes;
    };
    test::PngLayout grey{w, h, PNG_COLOR_TYPE_GRAY, 8};
    grey.rows.assign(h, Bytes(w, 7));
    test::PngLayout interlaced{w, h, PNG_COLOR_TYPE_RGB, 8, true};
    interlaced.rows.assign(h, Bytes(w * 3, 9));
    test::PngLayout deep{w, h, PNG_COLOR_TYPE_RGB, 16};
    deep.rows.assign(h, Bytes(w * 6, 200));
    const Case cases[] = {
        {"grey", test::write_png(grey), true},
        {"interlaced", test::write_png(interlaced), true},
        {"16-bit samples", test::write_png(deep), true},
        {"filter type 5", with([](Bytes& rows) { rows[0] = 5; }), false},
        {"a row short", with([&](Bytes& rows) { rows.resize(rows.size() - (w * 3 + 1)); }), false},
        {"a row too many", with([&](Bytes& rows) { append(rows, Bytes(w * 3 + 1, 0)); }), false},
        {"IDAT CRC wrong", assembled([&](Bytes& file) { file[idat + 9] ^= 0x40; }), false},
        {"stream header asks for a dictionary", restreamed([](Bytes& stream) {
             // The header stays a multiple of 31, so that only the dictionary bit is wrong.
             stream[1] = 0x20 | static_cast<std::uint8_t>((31 - ((stream[0] << 8) | 0x20) % 31) % 31);
         }),
         false},
        {"bytes after the stream's checksum", restreamed([](Bytes& stream) { stream.push_back(0); }), false},
        {"critical chunk before the data", assembled([&](Bytes& file) {
             const Bytes palette = test::png_chunk("PLTE", Bytes(6, 1));
             file.insert(file.begin() + idat, palette.begin(), palette.end());
         }),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read_plain_png_bgra(c.file).has_value());
        EXPECT_EQ(read_png_bgra(c.file, w, h).has_value(), c.libpng_decodes);
    }
}

}  // namespace
}  // namespace qv
