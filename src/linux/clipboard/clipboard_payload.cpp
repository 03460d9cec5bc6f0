/*
 * Converts the editor's images and texts into the byte payload the clipboard helper reads, and
 * checks a received payload back into its parts. The build functions write the kind byte and, for
 * an image, the little-endian width and height ahead of the pixels. parse_clipboard_payload reads
 * that same layout and returns a span or view into the payload itself, so the payload must outlive
 * what it returns.
 */
#include "linux/clipboard/clipboard_payload.h"

#include <new>

#include "linux/clipboard/text_encoding.h"

namespace qv {
namespace {

void put_u32_le(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t get_u32_le(const std::uint8_t* in) {
    return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

}  // namespace

Result<std::vector<std::uint8_t>> build_image_payload(const BgraImage& image) {
    // Rounds down to whole pixels: 4103 bytes give 4100, so a trailing partial group is never read
    // up to i + 2.
    const std::size_t pixel_bytes = image.pixels.size() / 4 * 4;
    std::vector<std::uint8_t> payload;
    try {
        // A total past the vector's limit throws length_error and a failed allocation throws
        // bad_alloc; both become the same error instead of ending the process.
        payload.resize(clipboard_image_header_size + pixel_bytes);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for the clipboard image");
    } catch (const std::length_error&) {
        return fail("not enough memory for the clipboard image");
    }
    payload[0] = clipboard_payload_image;
    put_u32_le(&payload[1], image.width);
    put_u32_le(&payload[5], image.height);
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* out = payload.data() + clipboard_image_header_size;
    for (std::size_t i = 0; i < pixel_bytes; i += 4) {
        // Exchanges the first and third byte of each group and sets alpha to 255, whatever alpha
        // the source pixel had.
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        out[i + 3] = 255;
    }
    return payload;
}

Result<std::vector<std::uint8_t>> build_text_payload(std::string_view text) {
    std::vector<std::uint8_t> payload;
    try {
        // Only this reserve allocates; once it succeeds, the push_back and insert fit in the
        // reserved room.
        payload.reserve(1 + text.size());
    } catch (const std::exception&) {
        return fail("not enough memory for the clipboard text");
    }
    payload.push_back(clipboard_payload_text);
    payload.insert(payload.end(), text.begin(), text.end());
    return payload;
}

Result<PayloadContent> parse_clipboard_payload(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return fail("empty clipboard payload");
    switch (payload[0]) {
        case clipboard_payload_image: {
            if (payload.size() < clipboard_image_header_size) return fail("short image payload");
            ImagePayload image;
            image.width = get_u32_le(&payload[1]);
            image.height = get_u32_le(&payload[5]);
            // width × height always fits in 64 bits, but four times it may not: a product
            // past a quarter of the range can never equal a real byte count.
            const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
            const std::size_t pixel_bytes = payload.size() - clipboard_image_header_size;
            // Example: width 2 and height 3 give 6 pixels, so exactly 24 bytes must follow the
            // 9-byte header; 23 or 25 fail.
            if (pixels > UINT64_MAX / 4 || pixels * 4 != pixel_bytes) return fail("image payload length");
            image.rgba = payload.subspan(clipboard_image_header_size);
            return image;
        }
        case clipboard_payload_text: {
            // The text is everything after the kind byte, so a lone kind byte gives an empty view.
            std::string_view text(reinterpret_cast<const char*>(payload.data()) + 1, payload.size() - 1);
            if (auto bad = first_invalid_utf8(text)) return fail(invalid_utf8_error(*bad));
            return TextPayload{text};
        }
        default:
            return fail("unknown clipboard payload");
    }
}

}  // namespace qv
