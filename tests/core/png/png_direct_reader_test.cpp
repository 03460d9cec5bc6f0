#include "core/png/png_direct_reader.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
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

// A stream cut into parts as an encoder with flushes writes it: each part deflated with
// `flush` at its end (Z_FINISH for the last) and framed as IDAT chunks of its own, so that
// a flush marker ends a chunk. `cut_rows` are the rows where the parts begin.
struct StripFile {
    std::uint32_t width, height;
    Bytes filtered;  // filter byte and RGB samples per row
    std::vector<std::uint32_t> cut_rows;
    int flush = Z_FULL_FLUSH;
    std::size_t cut_inside_row = 0;  // bytes past each cut row's start where the part really ends
    Bytes first_part_end;            // deflate data added after the first part

    Bytes file() const {
        const std::size_t row = std::size_t{width} * 3 + 1;
        z_stream z{};
        EXPECT_EQ(deflateInit(&z, 6), Z_OK);
        Bytes out = test::png_signature();
        append(out, test::png_chunk("IHDR", test::ihdr_data(width, height, 8, PNG_COLOR_TYPE_RGB)));
        std::vector<std::size_t> ends;
        for (std::uint32_t cut : cut_rows) ends.push_back(cut * row + cut_inside_row);
        ends.push_back(filtered.size());
        std::size_t start = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            Bytes part(deflateBound(&z, ends[i] - start) + 64);
            z.next_in = const_cast<Bytef*>(filtered.data() + start);
            z.avail_in = static_cast<uInt>(ends[i] - start);
            z.next_out = part.data();
            z.avail_out = static_cast<uInt>(part.size());
            const int result = deflate(&z, i + 1 == ends.size() ? Z_FINISH : flush);
            EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END);
            part.resize(part.size() - z.avail_out);
            if (i == 0) append(part, first_part_end);
            append(out, test::png_chunk("IDAT", part));
            start = ends[i];
        }
        deflateEnd(&z);
        append(out, test::png_chunk("IEND", {}));
        return out;
    }
};

// Rows that repeat in runs, so that the compressor copies across the cuts when allowed
// to, with every filter type; rows at `independent` use no filter.
Bytes repeating_rows(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& independent) {
    Bytes rows;
    std::uint32_t state = 777;
    Bytes run(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y % 7 == 0)
            for (auto& byte : run) byte = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        const bool alone = std::find(independent.begin(), independent.end(), y) != independent.end();
        rows.push_back(alone ? 0 : static_cast<std::uint8_t>(y % 5));
        append(rows, run);
    }
    return rows;
}

// Streams cut where our encoder cuts its strips are decoded a strip per thread; the cuts
// are taken from the stream, so every way a stream can look like that without being it
// must still decode as libpng decodes it (or be refused as libpng refuses it).
TEST(PngDirectReader, StreamsCutIntoStripsDecodeAsLibpngDecodesThem) {
    // Enough pixels for the image to be decoded on several threads.
    const std::uint32_t w = 520, h = 512;
    const std::vector<std::uint32_t> equal_strips = {128, 256, 384};
    const Bytes independent = repeating_rows(w, h, equal_strips);
    const Bytes dependent = repeating_rows(w, h, {});
    struct Case {
        const char* name;
        StripFile file;
    };
    Bytes damaged = independent;
    damaged[300 * (w * 3 + 1)] = 9;  // a filter type that does not exist, in the third strip
    const Case cases[] = {
        {"equal strips that stand alone", {w, h, independent, equal_strips}},
        {"strips of unequal height", {w, h, repeating_rows(w, h, {100, 256, 384}), {100, 256, 384}}},
        {"a strip's first row filtered against the row above", {w, h, dependent, equal_strips}},
        {"strips copying from the strip before (sync flushes)", {w, h, independent, equal_strips, Z_SYNC_FLUSH}},
        {"cuts inside rows", {w, h, independent, equal_strips, Z_FULL_FLUSH, 40}},
        {"one cut", {w, h, repeating_rows(w, h, {256}), {256}}},
        {"rows longer than a slice of the inflater", {60'000, 8, repeating_rows(60'000, 8, {2, 4, 6}), {2, 4, 6}}},
        {"a damaged strip", {w, h, damaged, equal_strips}},
        // An empty stored block marked final: the stream ends with the first strip.
        {"a first strip that ends the stream",
         {w, h, independent, equal_strips, Z_FULL_FLUSH, 0, Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file.file();
        auto reference = read_png_samples(file);  // libpng
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            auto direct = read_plain_png_bgra_on(threads, file);
            ASSERT_EQ(direct.has_value(), reference.has_value());
            if (!reference) continue;
            Bytes expected;
            for (std::size_t i = 0; i < reference->samples.size(); i += 3)
                append(expected, {reference->samples[i + 2], reference->samples[i + 1], reference->samples[i], 255});
            EXPECT_TRUE(direct->pixels == expected);
        }
    }
}

// B, G, R, 255 pixels of what libpng decodes, or nothing where it refuses the file.
std::optional<Bytes> libpng_pixels(const Bytes& file) {
    auto reference = read_png_samples(file);
    if (!reference) return std::nullopt;
    Bytes pixels;
    const std::size_t channels = static_cast<std::size_t>(reference->channels);
    for (std::size_t i = 0; i < reference->samples.size(); i += channels)
        append(pixels, {reference->samples[i + 2], reference->samples[i + 1], reference->samples[i], 255});
    return pixels;
}

// A stream in one piece, as other programs write it, is inflated on one thread and
// unfiltered on another through a ring of batches. Batches of every size meet the ways
// the stream can copy from earlier batches (from the row above, from 30,000 bytes back,
// from many batches back) and the ways it can be damaged at the end or in the middle of
// the image.
TEST(PngDirectReader, OneStreamDecodesOnTwoThreadsAsLibpngDecodesIt) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::uint32_t w = 37, h = 40;
    Bytes late_filter = repeating_rows(w, h, {});
    late_filter[33 * (w * 3 + 1)] = 7;
    Bytes rgba = filtered_rows(w, h, 4);
    const Case cases[] = {
        {"RGB, rows repeating", StripFile{w, h, repeating_rows(w, h, {}), {}}.file()},
        {"RGBA, every filter", png_of(w, h, PNG_COLOR_TYPE_RGB_ALPHA, rgba)},
        {"wide rows repeating", StripFile{10'000, 9, repeating_rows(10'000, 9, {}), {}}.file()},
        {"one row", StripFile{w, 1, repeating_rows(w, 1, {}), {}}.file()},
        {"a filter type that does not exist, late", StripFile{w, h, late_filter, {}}.file()},
        {"a row short", png_of(w, h - 1, PNG_COLOR_TYPE_RGB, repeating_rows(w, h - 2, {}))},
        {"a row too many", png_of(w, h - 1, PNG_COLOR_TYPE_RGB, repeating_rows(w, h, {}))},
        {"stream cut short",
         [&] {
             Bytes file = StripFile{w, h, repeating_rows(w, h, {}), {}}.file();
             // The IDAT loses its last 40 bytes and gets its length and CRC again.
             const std::size_t idat = 8 + 25;
             Bytes stream(file.begin() + idat + 8, file.end() - 12 - 4 - 40);
             Bytes rebuilt(file.begin(), file.begin() + idat);
             append(rebuilt, test::png_chunk("IDAT", stream));
             append(rebuilt, test::png_chunk("IEND", {}));
             return rebuilt;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = libpng_pixels(c.file);
        for (auto [rows, batches] : {std::pair{1u, 2u}, {3u, 2u}, {7u, 4u}, {1000u, 2u}}) {
            SCOPED_TRACE("batches of " + std::to_string(rows) + " rows, " + std::to_string(batches) + " in the ring");
            const auto direct = read_plain_png_bgra_pipelined(c.file, rows, batches);
            ASSERT_EQ(direct.has_value(), expected.has_value());
            if (expected) {
                EXPECT_TRUE(direct->pixels == *expected);
            }
        }
    }
    // Large enough for read_plain_png_bgra to choose the two threads by itself.
    const Bytes large = StripFile{700, 400, repeating_rows(700, 400, {}), {}}.file();
    const auto expected = libpng_pixels(large);
    ASSERT_TRUE(expected.has_value());
    for (unsigned threads : {1u, 2u, 4u}) {
        const auto direct = read_plain_png_bgra_on(threads, large);
        ASSERT_TRUE(direct.has_value());
        EXPECT_TRUE(direct->pixels == *expected) << threads << " threads";
    }
}

// Memory made ready ahead serves a large image it suits and is left aside otherwise (an
// icon, a forecast too small or more than twice too large); the pixels are the same
// either way.
TEST(PngDirectReader, MemoryPreparedAheadServesALargeImageItSuits) {
    const Bytes large = StripFile{700, 400, repeating_rows(700, 400, {}), {}}.file();
    const Bytes icon = png_of(37, 40, PNG_COLOR_TYPE_RGB_ALPHA, filtered_rows(37, 40, 4));
    const auto large_pixels = libpng_pixels(large), icon_pixels = libpng_pixels(icon);
    ASSERT_TRUE(large_pixels && icon_pixels);
    struct Case {
        const char* name;
        const Bytes& file;
        const std::vector<std::uint8_t>& pixels;
        std::uint32_t prepared_width, prepared_height;
        bool taken;
    } const cases[] = {
        {"the image's own size", large, *large_pixels, 700, 400, true},
        {"a larger forecast", large, *large_pixels, 900, 500, true},
        {"a forecast more than twice too large", large, *large_pixels, 1500, 900, false},
        {"a forecast too small", large, *large_pixels, 600, 400, false},
        {"an icon", icon, *icon_pixels, 37, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<PngDecodeMemory> memory = prepare_png_decode(c.prepared_width, c.prepared_height);
        ASSERT_TRUE(memory);
        const std::uint8_t* prepared = memory->pixels.data();
        const auto direct = read_plain_png_bgra(c.file, std::nullopt, std::move(*memory));
        ASSERT_TRUE(direct);
        EXPECT_TRUE(direct->pixels == c.pixels);
        EXPECT_EQ(direct->pixels.data() == prepared, c.taken);
    }
    Result<PngDecodeMemory> nothing = prepare_png_decode(0, 400);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->pixels.empty());
    const Result<PngDecodeMemory> too_large = prepare_png_decode(1u << 16, 1u << 15);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().display(), "PNG too large");
}

// A file another program wrote, one stream read from disk a piece at a time, as the
// portal's capture is: the memory prepared for its pixels serves it when it fits and is
// let go when it does not, the pixels the same either way.
TEST(PngDirectReader, MemoryPreparedAheadServesAFileInOnePiece) {
    const std::uint32_t w = 700, h = 400;
    Bytes rows = repeating_rows(w, h, {});
    const Bytes flat = png_of(w, h, PNG_COLOR_TYPE_RGB, rows, 8192);
    const Bytes noisy = png_of(w, h, PNG_COLOR_TYPE_RGB_ALPHA, filtered_rows(w, h, 4), 8192);
    const std::string folder = testing::TempDir();
    struct Case {
        const char* name;
        const Bytes& file;
        std::uint32_t prepared_width, prepared_height;
    } const cases[] = {
        {"the image's own size", flat, w, h},
        {"the same size, samples with alpha", noisy, w, h},
        {"a smaller forecast", flat, 600, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = libpng_pixels(c.file);
        ASSERT_TRUE(expected);
        const std::string path = folder + "/one_stream.png";
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(c.file.data(), 1, c.file.size(), out), c.file.size());
            std::fclose(out);
        }
        Result<PngDecodeMemory> memory = prepare_png_decode(c.prepared_width, c.prepared_height);
        ASSERT_TRUE(memory);
        const auto decoded = decode_png_file(path, std::move(*memory));
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_TRUE(decoded->pixels == *expected);
        std::remove(path.c_str());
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
        EXPECT_FALSE(read_plain_png_bgra_pipelined(c.file, 1, 2).has_value());
        EXPECT_EQ(read_png_bgra(c.file, w, h).has_value(), c.libpng_decodes);
    }
}

}  // namespace
}  // namespace qv
