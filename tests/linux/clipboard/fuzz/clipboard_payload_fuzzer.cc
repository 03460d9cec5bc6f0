// Any byte string on the helper's standard input is either refused with an error or
// accepted with a content that lies inside it and agrees with its header.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "linux/clipboard/clipboard_payload.h"
#include "linux/clipboard/text_encoding.h"

namespace {

// An independent, slow decoder: true when `text` is well-formed UTF-8.
bool decodes_as_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four. Continuation bytes and 0xf8 and above give 0 and are rejected.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // 0x7f >> length keeps the lead byte's data bits, e.g. 0x1f (five bits) for a two-byte
        // lead.
        std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong encodings, values above U+10FFFF and UTF-16 surrogates.
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> payload(data, size);
    const std::string_view as_text(reinterpret_cast<const char*>(data), size);

    const auto bad = qv::first_invalid_utf8(as_text);
    // first_invalid_utf8 must agree with this decoder on validity, and the prefix before the
    // offset it reports must itself decode.
    if (bad.has_value() == decodes_as_utf8(as_text)) std::abort();
    if (bad && decodes_as_utf8(as_text.substr(0, *bad)) == false) std::abort();

    auto parsed = qv::parse_clipboard_payload(payload);
    if (!parsed) return 0;
    if (const auto* image = std::get_if<qv::ImagePayload>(&*parsed)) {
        // An accepted image must point into the input just past the header, and its length must
        // equal width × height × 4 computed in 64 bits.
        if (image->rgba.data() != data + qv::clipboard_image_header_size) std::abort();
        if (image->rgba.size() != std::uint64_t{image->width} * image->height * 4) std::abort();
    } else {
        const auto& text = std::get<qv::TextPayload>(*parsed);
        // Text must be everything after the kind byte, and it must be valid UTF-8.
        if (text.utf8.size() != size - 1 || qv::first_invalid_utf8(text.utf8)) std::abort();
    }
    return 0;
}
