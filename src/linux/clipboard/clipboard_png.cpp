#include "linux/clipboard/clipboard_png.h"

#include <png.h>

#include <algorithm>

#include "core/bgra_image.h"
#include "linux/clipboard/clipboard_payload.h"

namespace qv {
namespace {

// Stand-in until the shared PNG encoder is available.
Result<std::vector<std::uint8_t>> encode_png_bgra(const BgraImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr))
        return fail(std::string("PNG encoding failed: ") + png.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return fail(std::string("PNG encoding failed: ") + png.message);
    out.resize(size);
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_clipboard_png(std::uint32_t width, std::uint32_t height,
                                                       std::vector<std::uint8_t> payload) {
    if (width == 0 || height == 0) return fail("cannot put an empty image on the clipboard");
    BgraImage image;
    image.width = width;
    image.height = height;
    payload.erase(payload.begin(), payload.begin() + clipboard_image_header_size);
    for (std::size_t i = 0; i + 3 < payload.size(); i += 4) std::swap(payload[i], payload[i + 2]);
    image.pixels = std::move(payload);
    return encode_png_bgra(image);
}

}  // namespace qv
