#include "core/png/split_inflate.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/png/png_decoder.h"
#include "core/png/png_direct_reader.h"
#include "support/png_writer_for_tests.h"

namespace qv::split_inflate_test {

using test::libpng_pixels;

using Bytes = std::vector<std::uint8_t>;

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
};

// A zlib stream (or, with `raw`, bare deflate data) of `data` as zlib writes it with
// these settings. A small memory level makes small blocks, so that small images still
// hold many places to cut.
Bytes deflated(const Bytes& data, int level, int strategy, int memory_level, bool raw = false) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, memory_level, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes png_around(std::uint32_t width, std::uint32_t height, int colour_type, const Bytes& stream,
                 std::size_t idat_bytes = 8192) {
    Bytes file = test::png_signature();
    const auto append = [&](const Bytes& more) { file.insert(file.end(), more.begin(), more.end()); };
    append(test::png_chunk("IHDR", test::ihdr_data(width, height, 8, colour_type)));
    for (std::size_t at = 0; at < stream.size(); at += idat_bytes)
        append(test::png_chunk(
            "IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + idat_bytes)))));
    append(test::png_chunk("IEND", {}));
    return file;
}

// Filtered rows (filter byte, then samples) of several kinds of picture.
enum class Content {
    noise,         // random samples below 100, the filter types in turn
    flat_windows,  // flat areas with text-like noise, the filter types mixed as libpng mixes them
    repeats,       // rows copied from up to 60 rows back, copies of copies, across any cut
};

Bytes filtered_rows(Content content, std::uint32_t width, std::uint32_t height, int channels) {
    const std::size_t row_size = std::size_t{width} * channels + 1;
    Bytes rows(row_size * height);
    Random random{std::uint32_t(width * 31 + height)};
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = rows.data() + y * row_size;
        switch (content) {
            case Content::noise:
                // Of fewer values than a byte holds, so that zlib still codes them rather
                // than storing them.
                row[0] = static_cast<std::uint8_t>(y % 5);
                for (std::size_t i = 1; i < row_size; ++i) row[i] = static_cast<std::uint8_t>(random.next() % 100);
                break;
            case Content::flat_windows:
                row[0] = static_cast<std::uint8_t>(y % 7 == 0 ? 1 : 2 + y % 3);
                for (std::size_t i = 1; i < row_size; ++i) {
                    const auto base = static_cast<std::uint8_t>((y / 40) * 16);
                    row[i] = random.next() % 3 == 0 ? static_cast<std::uint8_t>(base + random.next() % 16) : base;
                }
                break;
            case Content::repeats:
                if (y >= 2 && random.next() % 3 != 0) {
                    const std::uint32_t back = 1 + random.next() % std::min<std::uint32_t>(y, 60);
                    std::copy_n(rows.data() + (y - back) * row_size, row_size, row);
                    // A literal now and then, so that chains of copies end somewhere.
                    row[1 + random.next() % (row_size - 1)] = random.byte();
                } else {
                    row[0] = static_cast<std::uint8_t>(random.next() % 5);
                    for (std::size_t i = 1; i < row_size; ++i) row[i] = static_cast<std::uint8_t>(random.next() % 100);
                }
                break;
        }
    }
    return rows;
}

SplitInflateOptions in_pieces(unsigned pieces, unsigned threads = 4) {
    // Every dependent byte allowed: these tests are about the bytes, not about when the
    // way is worth taking.
    return {.pieces = pieces, .threads = threads, .most_dependent_per_1024 = 1024};
}

struct StreamCase {
    const char* name;
    int level;
    int strategy;
    int memory_level;
    Content content;
    int colour_type;
    std::uint32_t width, height;
};

TEST(SplitInflate, DecodesEveryKindOfStreamAsTheSequentialDecoderAndLibpng) {
    const int rgb = PNG_COLOR_TYPE_RGB, rgba = PNG_COLOR_TYPE_RGB_ALPHA;
    const StreamCase cases[] = {
        {"level 1", 1, Z_DEFAULT_STRATEGY, 8, Content::flat_windows, rgba, 512, 300},
        {"level 6", 6, Z_DEFAULT_STRATEGY, 8, Content::noise, rgba, 256, 256},
        {"level 9", 9, Z_DEFAULT_STRATEGY, 1, Content::flat_windows, rgb, 301, 97},
        {"filtered", 6, Z_FILTERED, 3, Content::noise, rgb, 77, 120},
        {"rle", 6, Z_RLE, 1, Content::flat_windows, rgba, 200, 150},
        {"huffman only", 6, Z_HUFFMAN_ONLY, 3, Content::noise, rgba, 64, 200},
        {"repeats, level 6", 6, Z_DEFAULT_STRATEGY, 3, Content::repeats, rgba, 100, 400},
        {"repeats, level 9, rgb", 9, Z_DEFAULT_STRATEGY, 4, Content::repeats, rgb, 173, 300},
        {"repeats, level 1", 1, Z_DEFAULT_STRATEGY, 3, Content::repeats, rgb, 50, 900},
    };
    for (const StreamCase& c : cases) {
        const int channels = c.colour_type == rgb ? 3 : 4;
        const Bytes file = png_around(
            c.width, c.height, c.colour_type,
            deflated(filtered_rows(c.content, c.width, c.height, channels), c.level, c.strategy, c.memory_level));
        const auto sequential = read_plain_png_bgra_on(1, file);
        ASSERT_TRUE(sequential) << c.name;
        const auto reference = libpng_pixels(file);
        ASSERT_TRUE(reference) << c.name;
        ASSERT_EQ(sequential->pixels, *reference) << c.name;
        for (unsigned pieces : {2u, 5u, 16u}) {
            for (unsigned threads : {1u, 3u, 8u}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pieces) + " pieces on " +
                             std::to_string(threads) + " threads");
                const auto split = read_plain_png_bgra_split(file, in_pieces(pieces, threads));
                ASSERT_TRUE(split);
                EXPECT_EQ(split->pixels, sequential->pixels);
            }
        }
    }
}

// The whole reader on an image large enough for the split way, with one CPU, several,
// and the most: the same pixels, whichever way it took.
TEST(SplitInflate, TheReaderTakesItForLargeImagesWithTheSamePixels) {
    const std::uint32_t width = 700, height = 500;
    const Bytes file =
        png_around(width, height, PNG_COLOR_TYPE_RGB,
                   deflated(filtered_rows(Content::flat_windows, width, height, 3), 6, Z_DEFAULT_STRATEGY, 8), 65536);
    const auto reference = libpng_pixels(file);
    ASSERT_TRUE(reference);
    // With the reader's own limits, not only with every dependent byte allowed.
    const auto split = read_plain_png_bgra_split(file, {.pieces = 6, .threads = 3});
    ASSERT_TRUE(split);
    EXPECT_EQ(split->pixels, *reference);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        const auto decoded = read_plain_png_bgra_on(threads, file);
        ASSERT_TRUE(decoded) << threads;
        EXPECT_EQ(decoded->pixels, *reference) << threads;
    }
    // Kept for the next image, as a process that decodes one after another wants it.
    EXPECT_GT(split_inflate_kept_bytes(), 0u);
    // Memory made ready for an RGBA image of the size, which this RGB one then uses, and
    // which is given back after it: the editor decodes its capture once.
    ASSERT_TRUE(prepare_png_decode(width, height));
    EXPECT_GE(split_inflate_kept_bytes(), std::size_t{width} * height * 3);
    const auto prepared = read_plain_png_bgra_on(8, file);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->pixels, *reference);
    EXPECT_EQ(split_inflate_kept_bytes(), 0u);
}

TEST(SplitInflate, StreamsWithoutDynamicBlocksAreLeftToTheOtherWays) {
    const Bytes rows = filtered_rows(Content::noise, 90, 90, 4);
    for (int level : {0, 6}) {
        const Bytes file = png_around(90, 90, PNG_COLOR_TYPE_RGB_ALPHA,
                                      deflated(rows, level, level ? Z_FIXED : Z_DEFAULT_STRATEGY, 1));
        EXPECT_FALSE(read_plain_png_bgra_split(file, in_pieces(8))) << level;
        const auto decoded = read_plain_png_bgra_on(8, file);
        ASSERT_TRUE(decoded) << level;
        EXPECT_EQ(decoded->pixels, libpng_pixels(file)) << level;
    }
}

// A screen of one colour (a bare desktop) inflates to hundreds of times its size, nearly
// all of it copies reaching back across any cut: one thread inflates it faster.
TEST(SplitInflate, StreamsThatInflateToManyTimesTheirSizeAreLeftToOneThread) {
    const std::uint32_t width = 700, height = 500;
    Bytes rows((std::size_t{width} * 3 + 1) * height, 0x5A);
    for (std::size_t y = 0; y < height; ++y) rows[y * (std::size_t{width} * 3 + 1)] = 0;
    const Bytes file = png_around(width, height, PNG_COLOR_TYPE_RGB, deflated(rows, 6, Z_DEFAULT_STRATEGY, 8));
    EXPECT_FALSE(read_plain_png_bgra_split(file, in_pieces(6)));
    const auto decoded = read_plain_png_bgra_on(8, file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, libpng_pixels(file));
}

// A dynamic block's header as zlib writes it, taken from a real stream: the first block
// of a stream of more than one.
Bytes real_block_header() {
    const Bytes stream = deflated(filtered_rows(Content::flat_windows, 64, 64, 3), 6, Z_DEFAULT_STRATEGY, 1, true);
    EXPECT_TRUE(is_dynamic_block_start(stream, 0));
    return Bytes(stream.begin(), stream.begin() + 200);
}

TEST(SplitInflate, StoredBytesThatLookLikeABlockStartDoNotChangeThePicture) {
    // Rows full of copies of a real block header, stored as they are: the cut finder
    // takes them for block starts, and the pieces then fail to end where they should.
    const Bytes header = real_block_header();
    const std::uint32_t width = 100, height = 60;
    Bytes rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (std::uint32_t i = 0; i < width * 4; ++i) rows.push_back(header[i % header.size()]);
    }
    const Bytes stream = deflated(rows, 0, Z_DEFAULT_STRATEGY, 8);
    const Bytes deflate_data(stream.begin() + 2, stream.end() - 4);
    ASSERT_TRUE(find_dynamic_block_start(deflate_data, 1, deflate_data.size() * 8));
    const Bytes file = png_around(width, height, PNG_COLOR_TYPE_RGB_ALPHA, stream);
    const auto reference = libpng_pixels(file);
    ASSERT_TRUE(reference);
    const auto split = read_plain_png_bgra_split(file, in_pieces(6));
    if (split) {
        EXPECT_EQ(split->pixels, *reference);
    }
    const auto decoded = read_plain_png_bgra_on(6, file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, *reference);
}

// Damaged streams, each chunk's CRC right: the split way never takes one, and the reader
// decides about it as the sequential decoder does.
TEST(SplitInflate, DamagedStreamsAreDecidedAsBefore) {
    const std::uint32_t width = 600, height = 500;  // large enough for the reader to split
    const Bytes stream = deflated(filtered_rows(Content::flat_windows, width, height, 3), 6, Z_DEFAULT_STRATEGY, 8);
    const auto reference = libpng_pixels(png_around(width, height, PNG_COLOR_TYPE_RGB, stream));
    ASSERT_TRUE(reference);

    struct Damage {
        std::string name;
        std::function<void(Bytes&)> apply;
        bool opens;  // as the sequential decoder decides, which never checks the trailer
    };
    std::vector<Damage> damages = {
        {"wrong Adler-32", [](Bytes& s) { s.back() ^= 0x5A; }, true},
        {"cut off before its end", [](Bytes& s) { s.resize(s.size() * 2 / 3); }, false},
        {"cut off in its last bytes", [](Bytes& s) { s.resize(s.size() - 9); }, false},
        {"without its trailer", [](Bytes& s) { s.resize(s.size() - 4); }, false},
        {"bytes after the end",
         [](Bytes& s) {
             s.insert(s.end() - 4, {1, 2, 3});
         },
         false},
    };
    for (std::size_t at : {std::size_t{40}, stream.size() / 3, stream.size() / 2, stream.size() - 40}) {
        damages.push_back({"bits flipped at " + std::to_string(at), [at](Bytes& s) { s[at] ^= 0xA5; }, false});
        damages.push_back({"zeros at " + std::to_string(at),
                           [at](Bytes& s) { std::fill_n(s.begin() + static_cast<std::ptrdiff_t>(at), 16, 0); }, false});
    }
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        Bytes damaged = stream;
        damage.apply(damaged);
        const Bytes file = png_around(width, height, PNG_COLOR_TYPE_RGB, damaged);
        EXPECT_FALSE(read_plain_png_bgra_split(file, in_pieces(6)));
        const auto sequential = read_plain_png_bgra_on(1, file);
        const auto whole_reader = read_plain_png_bgra_on(6, file);
        ASSERT_EQ(sequential.has_value(), whole_reader.has_value());
        if (sequential) {
            EXPECT_EQ(sequential->pixels, whole_reader->pixels);
        }
        // Flipped bits may still make a valid stream, of other pixels: only the cases
        // with a certain verdict are held to it.
        if (damage.opens) {
            ASSERT_TRUE(sequential);
            EXPECT_EQ(sequential->pixels, *reference);
        } else if (damage.name.find("at ") == std::string::npos) {
            EXPECT_FALSE(sequential);
        }
    }
}

// The block starts of a stream whose blocks zlib was made to end at known bits.
TEST(SplitInflate, FindsTheRealBlockStartsOfAStream) {
    const Bytes rows = filtered_rows(Content::flat_windows, 120, 120, 3);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, rows.size()) + 1024);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::vector<std::uint64_t> starts{0};
    const std::size_t step = rows.size() / 7;
    for (std::size_t at = 0; at < rows.size(); at += step) {
        z.next_in = const_cast<Bytes::value_type*>(rows.data() + at);
        z.avail_in = static_cast<uInt>(std::min(step, rows.size() - at));
        const bool last = at + step >= rows.size();
        ASSERT_EQ(deflate(&z, last ? Z_FINISH : Z_BLOCK), last ? Z_STREAM_END : Z_OK);
        if (last) break;
        unsigned pending = 0;
        int bits = 0;
        ASSERT_EQ(deflatePending(&z, &pending, &bits), Z_OK);
        ASSERT_EQ(pending, 0u);
        starts.push_back(std::uint64_t{z.total_out} * 8 + static_cast<unsigned>(bits));
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    ASSERT_GE(starts.size(), 6u);
    // The last block is the final one: not a place to cut.
    EXPECT_FALSE(is_dynamic_block_start(out, starts.back()));
    starts.pop_back();
    for (std::uint64_t start : starts) {
        EXPECT_TRUE(is_dynamic_block_start(out, start)) << start;
        EXPECT_EQ(find_dynamic_block_start(out, start, start + 1), start);
        // Nor is a block start seen a bit later, within its own header.
        EXPECT_FALSE(is_dynamic_block_start(out, start + 1)) << start;
    }
}

// Writes bits as deflate packs them: values from their lowest bit, prefix codes from
// their highest.
struct BitWriter {
    Bytes bytes;
    std::uint64_t bits = 0;
    void put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++bits) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<std::uint8_t>(1u << (bits % 8));
        }
    }
    void code(std::uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((code >> i) & 1, 1);
    }
};

// A small header, every field at hand: 257 literal/length codes (0 to 254 of 8 bits, 255
// and end-of-block of 9), one distance code of 1 bit. The code-length code gives 8 one
// bit (0) and 0, 1, 9 and the repeat 16 three bits (100, 101, 110, 111).
struct Header {
    std::uint32_t first_bits = 4;  // BFINAL 0, BTYPE 2
    std::uint32_t literals = 0, distances = 0;
    std::vector<std::uint32_t> code_length_lengths = {3, 0, 0, 3, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    std::vector<int> lengths;  // 16 repeats the one before three times
    Header() {
        lengths.assign(255, 8);
        lengths.insert(lengths.end(), {9, 9, 1});
    }
    Bytes write() const {
        BitWriter w;
        w.put(first_bits, 3);
        w.put(literals, 5);
        w.put(distances, 5);
        w.put(static_cast<std::uint32_t>(code_length_lengths.size() - 4), 4);
        for (std::uint32_t length : code_length_lengths) w.put(length, 3);
        for (int length : lengths) {
            if (length == 8) w.code(0, 1);
            if (length == 0) w.code(4, 3);
            if (length == 1) w.code(5, 3);
            if (length == 9) w.code(6, 3);
            if (length == 16) w.code(7, 3), w.put(0, 2);
        }
        w.put(0, 16);  // some data after the header
        return w.bytes;
    }
};

TEST(SplitInflate, RejectsHeadersThatNoInflaterTakes) {
    ASSERT_TRUE(is_dynamic_block_start(Header().write(), 0));
    Header two_distances;
    two_distances.distances = 1;
    two_distances.lengths.push_back(1);
    ASSERT_TRUE(is_dynamic_block_start(two_distances.write(), 0));
    struct Broken {
        const char* name;
        std::function<void(Header&)> change;
    };
    const Broken broken[] = {
        {"the last block", [](Header& h) { h.first_bits = 5; }},
        {"fixed codes", [](Header& h) { h.first_bits = 2; }},
        {"stored", [](Header& h) { h.first_bits = 0; }},
        {"287 literal codes", [](Header& h) { h.literals = 30; }},
        {"31 distance codes", [](Header& h) { h.distances = 30; }},
        {"an over-subscribed code-length code", [](Header& h) { h.code_length_lengths[17] = 1; }},
        {"an incomplete code-length code", [](Header& h) { h.code_length_lengths[0] = 4; }},
        {"a repeat that runs past the codes", [](Header& h) { h.lengths.back() = 16; }},
        {"lengths cut short", [](Header& h) { h.lengths.resize(100); }},
        {"a repeat with nothing to repeat", [](Header& h) { h.lengths.front() = 16; }},
        {"no end-of-block code", [](Header& h) { h.lengths[255] = 8, h.lengths[256] = 0; }},
        {"an incomplete literal code", [](Header& h) { h.lengths[255] = 0; }},
        {"an over-subscribed literal code", [](Header& h) { h.lengths[255] = 8; }},
        {"an over-subscribed distance code",
         [](Header& h) {
             h.distances = 2, h.lengths.insert(h.lengths.end(), {1, 1});
         }},
    };
    for (const Broken& b : broken) {
        Header header;
        b.change(header);
        const Bytes bytes = header.write();
        EXPECT_FALSE(is_dynamic_block_start(bytes, 0)) << b.name;
        EXPECT_FALSE(find_dynamic_block_start(bytes, 0, 1)) << b.name;
    }
    // Nor anywhere in bytes of one value, nor past the end.
    for (std::uint8_t value : {0x00, 0xFF, 0x55}) EXPECT_FALSE(find_dynamic_block_start(Bytes(4096, value), 0, 32768));
    const Bytes good = Header().write();
    EXPECT_FALSE(is_dynamic_block_start(good, good.size() * 8));
    EXPECT_FALSE(is_dynamic_block_start(Bytes(good.begin(), good.begin() + 10), 0));
}

TEST(SplitInflate, BringsAnAdler32UpToDateWithChangedBytes) {
    Bytes data(70000);
    Random random{7};
    for (auto& byte : data) byte = random.byte();
    const auto adler = [](const Bytes& bytes) {
        return static_cast<std::uint32_t>(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
    };
    // The first and last bytes, bytes far apart, many bytes, changes up and down.
    const std::vector<std::vector<std::pair<std::size_t, std::uint8_t>>> cases = {
        {{0, 0}},
        {{data.size() - 1, 255}},
        {{1, 0}, {33333, 255}, {69998, 7}},
        [&] {
            std::vector<std::pair<std::size_t, std::uint8_t>> many;
            for (std::size_t at = 5; at < data.size(); at += 3) many.emplace_back(at, random.byte());
            return many;
        }(),
    };
    for (const auto& change : cases) {
        Bytes changed = data;
        AdlerChanges changes(data.size());
        for (const auto& [at, value] : change) {
            changes.add(at, int{value} - int{changed[at]});
            changed[at] = value;
        }
        EXPECT_EQ(changes.applied_to(adler(data)), adler(changed)) << change.size() << " changes";
    }
}

}  // namespace qv::split_inflate_test
