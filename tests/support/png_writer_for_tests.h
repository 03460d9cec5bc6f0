#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

// PNGs in any colour type, depth and interlacing, written with libpng so that the decoder
// is tested against files made by an independent writer.
struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = 0;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> palette;  // r, g, b triples
    std::vector<std::uint8_t> trns;     // raw tRNS chunk contents
    // Packed rows as the PNG stores them (samples big-endian, sub-byte pixels packed).
    std::vector<std::vector<std::uint8_t>> rows;
    // Extra chunks written before the image data: type and contents.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extra_chunks;
};

std::vector<std::uint8_t> write_png(const PngLayout& layout);

// A chunk with its length, type and CRC, for assembling damaged files by hand.
std::vector<std::uint8_t> png_chunk(const std::string& type, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> ihdr_data(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                    int interlace = 0);
std::vector<std::uint8_t> png_signature();

}  // namespace qv::test
