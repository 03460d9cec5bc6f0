// Damaged files whose chunk CRCs are all valid, so that the damage reaches the inflater:
// bits flipped inside the image data and each chunk's CRC computed again. Every way the
// direct reader decodes must give libpng's verdict and libpng's pixels, or leave the file
// to libpng; the reader as a whole must give libpng's verdict and pixels.
#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/png/png_chunks.h"
#include "core/png/png_decoder.h"
#include "core/png/png_direct_reader.h"
#include "core/png/png_encoder.h"
#include "core/support/bgra_images.h"
#include "support/png_writer_for_tests.h"

namespace qv {
namespace png_damage_test {

// A small, fixed pseudo-random sequence: the same cases on every run.
struct Sequence {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }
};

// A screen-like picture: flat panels, gradients, runs of dark "text" and a noisy patch, so
// that every filter type and both kinds of deflate block occur.
BgraImage screen_like(std::uint32_t width, std::uint32_t height, std::uint64_t seed) {
    BgraImage image = test::sized_image(width, height);
    Sequence random{seed};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
            const bool panel = (x / 97 + y / 61) % 3 == 0;
            const bool text = y % 23 > 14 && x % 9 < 6 && (random.next() & 3) != 0;
            const bool noisy = x > width * 2 / 3 && y > height / 2;
            std::uint8_t b = static_cast<std::uint8_t>(y * 255 / height), g = static_cast<std::uint8_t>(x / 3), r = 200;
            if (panel) b = 240, g = 240, r = 235;
            if (text) b = 40, g = 30, r = 30;
            if (noisy) b = static_cast<std::uint8_t>(random.next()), g = static_cast<std::uint8_t>(b / 2 + x);
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    }
    return image;
}

// The same picture written by libpng as other programs write theirs: one stream.
std::vector<std::uint8_t> written_by_libpng(const BgraImage& image, bool alpha) {
    test::PngLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.colour_type = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::vector<std::uint8_t> row;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
            row.insert(row.end(), {p[2], p[1], p[0]});
            if (alpha) row.push_back(static_cast<std::uint8_t>(x * 7));
        }
        layout.rows.push_back(std::move(row));
    }
    return test::write_png(layout);
}

// The offsets of the IDAT chunks' length fields.
std::vector<std::size_t> data_chunks(std::span<const std::uint8_t> file) {
    std::vector<std::size_t> found;
    std::size_t at = png_signature.size();
    while (const auto chunk = png_chunk_at(file, at)) {
        if (chunk->is("IDAT")) found.push_back(at);
        at = chunk->end();
    }
    return found;
}

// `file` with 1 to 3 bits flipped inside the data of one IDAT chunk, whose CRC is then
// written again.
std::vector<std::uint8_t> flipped(std::vector<std::uint8_t> file, const std::vector<std::size_t>& chunks,
                                  Sequence& random) {
    std::size_t at = chunks[random.below(static_cast<std::uint32_t>(chunks.size()))];
    auto chunk = png_chunk_at(file, at);
    while (chunk->data.empty()) chunk = png_chunk_at(file, at = chunks[random.below(chunks.size())]);
    const std::size_t data_at = at + png_chunk_head_bytes, length = chunk->data.size();
    for (std::uint32_t flips = 1 + random.below(3); flips > 0; --flips)
        file[data_at + random.below(static_cast<std::uint32_t>(length))] ^=
            static_cast<std::uint8_t>(1u << random.below(8));
    const std::span<const std::uint8_t> covered(&file[at + 4], 4 + length);
    const std::uint32_t crc = png_crc(0, covered);
    for (int i = 0; i < 4; ++i) file[data_at + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return file;
}

struct StrictReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> input;
    ~StrictReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Reads all rows of an 8-bit RGB or RGBA file into `pixels` as B, G, R, 255. False when
// libpng refuses it. (No object with a destructor lives in this frame: libpng jumps out.)
bool strict_read(StrictReader& reader, std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& row) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    const int channels = png_get_channels(reader.png, reader.info);
    row.resize(png_get_rowbytes(reader.png, reader.info));
    pixels.resize(std::size_t{width} * height * 4);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(reader.png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < width; ++x) {
            const std::uint8_t* s = &row[std::size_t{x} * channels];
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = 255;
        }
    }
    return true;
}

// libpng as it stands, with its checks on (the stream's checksum among them) and what it
// only warns about taken as an error, reading the rows as the program does: the reference.
// Nothing when it refuses the file.
std::optional<std::vector<std::uint8_t>> libpng_bgra(std::span<const std::uint8_t> file) {
    StrictReader reader;
    reader.input = file;
    reader.png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
        [](png_structp, png_const_charp) {});
    reader.info = png_create_info_struct(reader.png);
    png_set_benign_errors(reader.png, 0);
    png_set_read_fn(reader.png, &reader, [](png_structp png, png_bytep out, png_size_t length) {
        auto* self = static_cast<StrictReader*>(png_get_io_ptr(png));
        if (self->input.size() < length) png_error(png, "end of data");
        std::memcpy(out, self->input.data(), length);
        self->input = self->input.subspan(length);
    });
    std::vector<std::uint8_t> pixels, row;
    if (!strict_read(reader, pixels, row)) return std::nullopt;
    return pixels;
}

struct Verdicts {
    int cases = 0, refused = 0, disagreements = 0;
};

// Every way of decoding `file` against libpng's verdict and pixels.
void compare_with_libpng(const std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t height,
                         Verdicts& verdicts) {
    const auto reference = libpng_bgra(file);
    ++verdicts.cases;
    if (!reference) ++verdicts.refused;
    auto differs = [&](const std::optional<BgraImage>& direct) {
        return direct && (!reference || direct->pixels != *reference);
    };
    const bool strategies_differ =
        differs(read_plain_png_bgra_on(1, file)) || differs(read_plain_png_bgra_on(3, file)) ||
        differs(read_plain_png_bgra_pipelined(file, 7, 3)) || differs(read_plain_png_bgra(file));
    const auto whole = read_png_bgra(file, width, height);
    const bool reader_differs = whole.has_value() != reference.has_value() || (whole && whole->pixels != *reference);
    if (strategies_differ || reader_differs) ++verdicts.disagreements;
}

TEST(PngDamage, FilesWithValidCrcsGetLibpngsVerdictAndPixels) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        std::uint32_t width, height;
        int damaged_copies;
    };
    // Our own encoder cuts this image into two strips; libpng writes one stream.
    const BgraImage large = screen_like(420, 420, 1);
    const BgraImage small = screen_like(150, 90, 2);
    auto ours = encode_png_bgra(large);
    ASSERT_TRUE(ours.has_value());
    const Case cases[] = {
        {"our encoder's strips", *ours, large.width, large.height, 400},
        {"libpng RGB", written_by_libpng(small, false), small.width, small.height, 800},
        {"libpng RGBA", written_by_libpng(small, true), small.width, small.height, 800},
    };
    Sequence random{2024};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The undamaged file is the direct reader's own, every way.
        const auto reference = libpng_bgra(c.file);
        ASSERT_TRUE(reference.has_value());
        for (const auto& direct : {read_plain_png_bgra_on(1, c.file), read_plain_png_bgra_on(3, c.file),
                                   read_plain_png_bgra_pipelined(c.file, 7, 3)}) {
            ASSERT_TRUE(direct.has_value());
            EXPECT_EQ(direct->pixels, *reference);
        }
        const auto chunks = data_chunks(c.file);
        Verdicts verdicts;
        for (int i = 0; i < c.damaged_copies; ++i)
            compare_with_libpng(flipped(c.file, chunks, random), c.width, c.height, verdicts);
        EXPECT_EQ(verdicts.disagreements, 0)
            << "of " << verdicts.cases << " damaged copies, " << verdicts.refused << " refused by libpng";
        // Most damage is refused, but not all of it (bits that pad the data, say).
        EXPECT_GT(verdicts.refused, verdicts.cases / 2);
    }
}

}  // namespace png_damage_test
}  // namespace qv
