/*
 * Writes PNG files for tests, either through libpng from a PngLayout or as raw bytes. write_png
 * routes libpng's output into a vector through a write callback and silences libpng's warnings.
 * libpng errors longjmp back into write_with, which returns false, and write_png then throws.
 * png_chunk, ihdr_data and png_signature build the raw pieces for tests that assemble files of
 * their own.
 */
#include "support/png_writer_for_tests.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <stdexcept>

namespace qv::test {
namespace {

// libpng's write callback; it appends each block to the vector that write_png set as the io
// pointer.
void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flush(png_structp) {}
void quiet(png_structp, png_const_charp) {}

// Only plain data between setjmp and libpng; returns false on a libpng error.
bool write_with(png_structp png, png_infop info, const PngLayout& layout, png_bytepp rows) {
    // A libpng error longjmps back here, and setjmp then returns nonzero. Nothing with a
    // destructor lives in this function, because the jump would skip it.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_color colours[256];
        // The palette holds RGB triples, so 6 bytes give 2 colours.
        const int count = static_cast<int>(layout.palette.size() / 3);
        for (int i = 0; i < count; ++i)
            colours[i] = {layout.palette[3 * i], layout.palette[3 * i + 1], layout.palette[3 * i + 2]};
        png_set_PLTE(png, info, colours, count);
    }
    png_write_info(png, info);
    // Extra chunks go after the header chunks that png_write_info wrote and before the image data.
    for (const auto& [type, data] : layout.extra_chunks)
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(type.c_str()), data.data(), data.size());
    if (!layout.trns.empty()) {
        // Written as a raw chunk rather than through png_set_tRNS, so its bytes go out exactly as
        // given.
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("tRNS"), layout.trns.data(), layout.trns.size());
    }
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> write_png(const PngLayout& layout) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, flush);
    std::vector<png_bytep> rows;
    // libpng takes non-const row pointers, hence the cast.
    for (const auto& row : layout.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    const bool ok = write_with(png, info, layout, rows.data());
    // Destroyed before any throw, so the structures are freed on either outcome.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("libpng could not write the test PNG");
    return out;
}

std::vector<std::uint8_t> png_chunk(const std::string& type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    // PNG stores the data's length big-endian; the length does not count the type or the CRC.
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(length >> shift));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the skip of the first 4
    // bytes.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    return chunk;
}

std::vector<std::uint8_t> ihdr_data(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                    int interlace) {
    std::vector<std::uint8_t> data;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(value >> shift));
    // The compression and filter method bytes are 0, the only values PNG defines.
    data.insert(data.end(), {static_cast<std::uint8_t>(bit_depth), static_cast<std::uint8_t>(colour_type), 0, 0,
                             static_cast<std::uint8_t>(interlace)});
    return data;
}

std::vector<std::uint8_t> png_signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

}  // namespace qv::test
