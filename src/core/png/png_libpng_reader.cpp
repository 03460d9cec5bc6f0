#include "core/png/png_libpng_reader.h"

#include "core/memory/huge_pages.h"
#include "core/png/png_decoder.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// libpng reports errors by longjmp. Everything between a setjmp and the libpng calls
// below is plain data: no object with a destructor lives in those frames, and the
// png_struct is owned by the caller's frame, which the jump never leaves.

constexpr std::size_t file_buffer_bytes = 8192;
// Deflate packs at most 258 bytes into 2 bits: no valid stream expands more than this.
constexpr std::uint64_t deflate_max_ratio = 1032;
// Every chunk is already bounded by the input that holds it, and the chunks libpng would
// keep in memory are skipped unread (below): its own limit on a chunk's size would only
// refuse good images that carry large text or profiles.
constexpr png_alloc_size_t chunk_malloc_max = 0x7FFFFFFF;
constexpr png_uint_32 chunk_cache_max = 1000;
// The ancillary chunks libpng knows; each would be parsed (and some kept in memory) for
// nothing, since alpha, gamma and colour profiles are dropped anyway.
constexpr png_byte skipped_chunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
    "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
constexpr int skipped_chunk_count = sizeof skipped_chunks / 5;
constexpr png_byte transparency_chunk[] = "tRNS";

struct Source {
    char message[256];
    int read_errno;
    // Every chunk's declared length is checked against the input that remains as its
    // length field passes by, before libpng sees it: libpng would otherwise allocate and
    // clear a buffer of the declared size first and only then find the data missing.
    std::uint64_t total;          // bytes in the whole input
    std::uint64_t passed;         // bytes handed to libpng so far
    std::uint64_t next_chunk_at;  // where the next chunk's length field starts
    std::uint8_t length_field[4];
    // Memory source.
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
    // File source.
    int fd;
    std::size_t buffered;
    std::size_t buffer_at;
    std::uint8_t buffer[file_buffer_bytes];
};

void on_error(png_structp png, png_const_charp message) {
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message ? message : "PNG decoding failed");
    png_longjmp(png, 1);
}

// libpng warns about things it handles (unknown or large private chunks): the program
// has nothing to tell the user about them.
void on_warning(png_structp, png_const_charp) {}

constexpr std::uint64_t signature_bytes = 8;
// Length and type before a chunk's data, its CRC after it.
constexpr std::uint64_t chunk_head_bytes = 8;
constexpr std::uint64_t chunk_crc_bytes = 4;

// Looks at `bytes` about to be handed to libpng, which continue the input at
// `source->passed`, and refuses a chunk that claims more than the input still holds.
void check_chunk_lengths(png_structp png, Source* source, const std::uint8_t* bytes, std::size_t count) {
    const std::uint64_t start = source->passed;
    const std::uint64_t end = start + count;
    while (source->next_chunk_at < end && source->next_chunk_at + 4 > start) {
        const std::uint64_t field = source->next_chunk_at;
        for (std::uint64_t at = std::max(field, start); at < std::min(field + 4, end); ++at)
            source->length_field[at - field] = bytes[at - start];
        if (field + 4 > end) break;  // the rest of the field comes with the next read
        const std::uint64_t length = std::uint64_t{source->length_field[0]} << 24 |
                                     std::uint64_t{source->length_field[1]} << 16 |
                                     std::uint64_t{source->length_field[2]} << 8 | source->length_field[3];
        const std::uint64_t after_head = field + chunk_head_bytes;
        if (after_head > source->total || length + chunk_crc_bytes > source->total - after_head)
            png_error(png, "PNG chunk longer than the data that follows it");
        source->next_chunk_at = after_head + length + chunk_crc_bytes;
    }
    source->passed = end;
}

void read_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->size - source->offset < length) png_error(png, "PNG data ends too early");
    check_chunk_lengths(png, source, source->data + source->offset, length);
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void read_file(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    while (length > 0) {
        if (source->buffer_at == source->buffered) {
            ssize_t got;
            do {
                got = ::read(source->fd, source->buffer, sizeof source->buffer);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                source->read_errno = errno;
                png_error(png, "cannot read the PNG file");
            }
            if (got == 0) png_error(png, "PNG file ends too early");
            source->buffered = static_cast<std::size_t>(got);
            source->buffer_at = 0;
        }
        const std::size_t take = std::min(length, source->buffered - source->buffer_at);
        check_chunk_lengths(png, source, source->buffer + source->buffer_at, take);
        std::memcpy(out, source->buffer + source->buffer_at, take);
        source->buffer_at += take;
        out += take;
        length -= take;
    }
}

// Bytes not yet handed to libpng.
std::uint64_t remaining_input(const Source& source) { return source.total - source.passed; }

struct Header {
    png_uint_32 width;
    png_uint_32 height;
    int source_bits_per_pixel;  // before any transformation
    int color_type;             // after the transformations
    int channels;
    int bits_per_pixel;
    png_size_t row_bytes;
    int interlaced;
};

// Reads the chunks up to the image data and sets the transformations. 0 on success.
int read_header(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    header->width = width;
    header->height = height;
    header->source_bits_per_pixel = bit_depth * png_get_channels(png, info);
    header->interlaced = interlace != PNG_INTERLACE_NONE;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->color_type = png_get_color_type(png, info);
    header->channels = png_get_channels(png, info);
    header->bits_per_pixel = png_get_bit_depth(png, info) * header->channels;
    header->row_bytes = png_get_rowbytes(png, info);
    return 0;
}

using ConvertRow = void (*)(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width);

// Each writes a pixel's four bytes only after reading the source pixel, and never
// reaches source pixels still to be read (see decode).
void grey_row(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, from += 1, to += 4) {
        const std::uint8_t g = from[0];
        to[0] = g, to[1] = g, to[2] = g, to[3] = 255;
    }
}
void grey_alpha_row(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, from += 2, to += 4) {
        const std::uint8_t g = from[0];
        to[0] = g, to[1] = g, to[2] = g, to[3] = 255;
    }
}
template <int Step>
void colour_row(const std::uint8_t* from, std::uint8_t* to, std::uint32_t width) {
    std::uint32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // R, G, B (and the next byte) read as one word and turned around into B, G, R, 255.
        // The word reaches one byte past an RGB pixel, so the row's last pixel is left to
        // the byte loop below.
        const std::uint32_t whole = Step == 4 ? width : (width > 0 ? width - 1 : 0);
        for (; x < whole; ++x, from += Step, to += 4) {
            std::uint32_t word;
            std::memcpy(&word, from, 4);
            word = (__builtin_bswap32(word) >> 8) | 0xFF000000u;
            std::memcpy(to, &word, 4);
        }
    }
    for (; x < width; ++x, from += Step, to += 4) {
        const std::uint8_t r = from[0], g = from[1], b = from[2];
        to[0] = b, to[1] = g, to[2] = r, to[3] = 255;
    }
}

// Rows of a non-interlaced image, each converted as soon as it is read. 0 on success.
int read_rows_converting(png_structp png, std::uint8_t* pixels, std::uint8_t* tail, std::size_t row_bytes,
                         std::uint32_t width, std::uint32_t height, ConvertRow convert) {
    if (setjmp(png_jmpbuf(png))) return 1;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* decoded = tail + row * row_bytes;
        png_read_row(png, decoded, nullptr);
        convert(decoded, pixels + std::size_t{row} * width * 4, width);
    }
    return 0;
}

// An interlaced image needs all its passes before any row is complete. 0 on success.
int read_all_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_image(png, rows);
    return 0;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

Error decoder_error(const Source& source) {
    if (source.read_errno != 0) return Error::system(source.read_errno, "reading the PNG file");
    return Error::plain(source.message);
}

// What the pixels of the image depend on: `keep_alpha` keeps transparency chunks.
Status start_reader(PngReader& reader, Source& source, bool keep_alpha) {
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    if (!reader.png) return fail("out of memory for the PNG decoder");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return fail("out of memory for the PNG decoder");
    png_set_user_limits(reader.png, png_max_side, png_max_side);
    png_set_chunk_cache_max(reader.png, chunk_cache_max);
    png_set_chunk_malloc_max(reader.png, chunk_malloc_max);
    // libpng only warns about some damage ("benign" errors, among them a chunk over the
    // size limit) and goes on; a damaged file is refused here instead.
    png_set_benign_errors(reader.png, 0);
    // Only the pixels are decoded: colour spaces, text and the rest are skipped unread, so
    // none of them can fail a good image or hold memory.
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, skipped_chunks, skipped_chunk_count);
    if (keep_alpha) png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_AS_DEFAULT, transparency_chunk, 1);
    png_set_read_fn(reader.png, &source, source.fd >= 0 ? read_file : read_memory);
    return {};
}

std::unique_ptr<Source> memory_source(std::span<const std::uint8_t> bytes) {
    auto source = std::make_unique<Source>();
    source->data = bytes.data();
    source->size = bytes.size();
    source->total = bytes.size();
    source->next_chunk_at = signature_bytes;
    source->fd = -1;
    return source;
}

Result<BgraImage> decode(Source& source, std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    PngReader reader;
    if (Status ready = start_reader(reader, source, /*keep_alpha=*/false); !ready) return fail(ready.error());

    Header header{};
    if (read_header(reader.png, reader.info, &header) != 0) return fail(decoder_error(source));
    if (expected && (header.width != expected->first || header.height != expected->second)) {
        return fail("PNG of an unexpected size");
    }
    ConvertRow convert = nullptr;
    switch (header.color_type) {
        case PNG_COLOR_TYPE_GRAY:
            convert = grey_row;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            convert = grey_alpha_row;
            break;
        case PNG_COLOR_TYPE_RGB:
            convert = colour_row<3>;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            convert = colour_row<4>;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            return fail("unexpanded palette PNG");
        default:
            return fail("unsupported PNG colour type");
    }
    if (header.bits_per_pixel != 8 * header.channels) return fail("unsupported PNG sample depth");

    // Every size is checked before the output exists: the header is outside input.
    const std::uint64_t pixel_count = std::uint64_t{header.width} * header.height;
    if (header.width == 0 || header.height == 0 || pixel_count > png_max_pixels) return fail("PNG too large");
    // A stream cannot hold more image data than deflate's best ratio allows: a tiny
    // file claiming a huge image is refused before its pixels are allocated.
    const std::uint64_t least_data = (pixel_count * header.source_bits_per_pixel + 7) / 8;
    if (least_data / deflate_max_ratio > remaining_input(source)) {
        return fail("PNG data too short for its size");
    }
    const std::size_t output_bytes = static_cast<std::size_t>(pixel_count * 4);
    auto decoded =
        png_decoded_size(header.width, header.height, static_cast<unsigned>(header.bits_per_pixel), output_bytes);
    if (!decoded) return fail(decoded.error());
    if (header.row_bytes * std::uint64_t{header.height} > *decoded) return fail("PNG rows larger than its pixels");
    const std::size_t row_bytes = *decoded / header.height;

    BgraImage image;
    image.width = header.width;
    image.height = header.height;
    std::vector<png_bytep> rows;
    try {
        reserve_with_huge_pages(image.pixels, output_bytes);
        image.pixels.resize(output_bytes);
        if (header.interlaced) rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                    " PNG");
    }
    // The decoded rows fill the end of the output and are expanded in place towards its
    // start: a written pixel (4 bytes) is never smaller than a read one, so writing never
    // overtakes the rows still to be read.
    std::uint8_t* tail = image.pixels.data() + (output_bytes - *decoded);
    if (!header.interlaced) {
        if (read_rows_converting(reader.png, image.pixels.data(), tail, row_bytes, header.width, header.height,
                                 convert) != 0) {
            return fail(decoder_error(source));
        }
        return image;
    }
    for (std::uint32_t row = 0; row < header.height; ++row) rows[row] = tail + std::size_t{row} * row_bytes;
    if (read_all_rows(reader.png, rows.data()) != 0) return fail(decoder_error(source));
    for (std::uint32_t row = 0; row < header.height; ++row)
        convert(rows[row], image.pixels.data() + std::size_t{row} * header.width * 4, header.width);
    return image;
}

}  // namespace

Result<std::size_t> png_decoded_size(std::uint32_t width, std::uint32_t height, unsigned bits_per_pixel,
                                     std::size_t output_bytes) {
    const std::uint64_t row = (std::uint64_t{bits_per_pixel} * width + 7) / 8;
    if (height != 0 && row > std::numeric_limits<std::size_t>::max() / height) return fail("PNG too large");
    const std::uint64_t total = row * height;
    if (total > output_bytes) return fail("PNG rows larger than its pixels");
    return static_cast<std::size_t>(total);
}

Result<PngSamples> read_png_samples(std::span<const std::uint8_t> bytes) {
    auto source = memory_source(bytes);
    PngReader reader;
    if (Status ready = start_reader(reader, *source, /*keep_alpha=*/true); !ready) return fail(ready.error());

    Header header{};
    if (read_header(reader.png, reader.info, &header) != 0) return fail(decoder_error(*source));
    if (header.bits_per_pixel != 8 * header.channels) return fail("unsupported PNG sample depth");
    const std::uint64_t pixel_count = std::uint64_t{header.width} * header.height;
    if (header.width == 0 || header.height == 0 || pixel_count > png_max_pixels) return fail("PNG too large");
    auto size = png_decoded_size(header.width, header.height, static_cast<unsigned>(header.bits_per_pixel),
                                 static_cast<std::size_t>(pixel_count * 4));
    if (!size) return fail(size.error());
    if (header.row_bytes * std::uint64_t{header.height} > *size) return fail("PNG rows larger than its pixels");

    PngSamples out{header.width, header.height, header.color_type, header.channels, {}};
    std::vector<png_bytep> rows;
    try {
        out.samples.assign(*size, 0);
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        return fail("PNG too large");
    }
    const std::size_t row_bytes = *size / header.height;
    for (std::uint32_t row = 0; row < header.height; ++row) rows[row] = out.samples.data() + row * row_bytes;
    if (read_all_rows(reader.png, rows.data()) != 0) return fail(decoder_error(*source));
    return out;
}

Result<BgraImage> libpng_read_bgra(std::span<const std::uint8_t> bytes,
                                   std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    auto source = memory_source(bytes);
    return decode(*source, expected);
}

Result<BgraImage> libpng_read_bgra_file(int fd, std::uint64_t size) {
    auto source = std::make_unique<Source>();
    source->fd = fd;
    source->total = size;
    source->next_chunk_at = signature_bytes;
    return decode(*source, std::nullopt);
}

}  // namespace qv
