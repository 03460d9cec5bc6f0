#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// What the editor writes to the clipboard helper's standard input: one kind byte, then
// for an image its width and height (unsigned 32-bit little-endian) and its pixels as
// R, G, B, A rows, for a text its UTF-8 bytes. The whole input is the payload: there is
// no length prefix, the end of input ends it.
inline constexpr std::uint8_t clipboard_payload_image = 0x49;  // 'I'
inline constexpr std::uint8_t clipboard_payload_text = 0x54;   // 'T'
inline constexpr std::size_t clipboard_image_header_size = 9;

// The image payload of `image`: its width and height, then every complete group of four
// pixel bytes as R, G, B, 255 (a trailing partial group is dropped). Fails instead of
// aborting when memory runs out.
Result<std::vector<std::uint8_t>> build_image_payload(const BgraImage& image);

// The text payload: the kind byte, then the text's bytes unchanged.
Result<std::vector<std::uint8_t>> build_text_payload(std::string_view text);

// A payload's content, viewing the payload's own bytes.
struct ImagePayload {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // exactly 4 × width × height bytes
};
struct TextPayload {
    std::string_view utf8;  // valid UTF-8, possibly empty
};
using PayloadContent = std::variant<ImagePayload, TextPayload>;

// Checks a payload as the helper receives it. Errors are the texts the helper reports:
// "empty clipboard payload", "short image payload", "image payload length", the
// UTF-8 decoding error, "unknown clipboard payload".
Result<PayloadContent> parse_clipboard_payload(std::span<const std::uint8_t> payload);

}  // namespace qv
