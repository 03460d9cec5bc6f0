#include "linux/clipboard/clipboard_png.h"

#include <utility>

#include "core/bgra_image.h"
#include "core/png/png_encoder.h"
#include "linux/clipboard/clipboard_payload.h"

namespace qv {

Result<std::vector<std::uint8_t>> encode_clipboard_png(std::uint32_t width, std::uint32_t height,
                                                       std::vector<std::uint8_t> payload) {
    if (width == 0 || height == 0) return fail("cannot put an empty image on the clipboard");
    // R, G, B, A rows become B, G, R, A rows in the same buffer.
    payload.erase(payload.begin(), payload.begin() + clipboard_image_header_size);
    for (std::size_t i = 0; i + 3 < payload.size(); i += 4) std::swap(payload[i], payload[i + 2]);
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels = std::move(payload);
    return encode_png_bgra(image);
}

}  // namespace qv
