/*
 * Checks a cursor image's size, length and hot spot, then turns its RGBA bytes into premultiplied
 * 0xAARRGGBB words.
 */
#include "linux/shell/cursor_pixels.h"

namespace qv::shell {

Result<std::vector<std::uint32_t>> cursor_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y) {
    // Servers and themes stop well short of this; the bound keeps sizes far from overflow.
    constexpr std::uint32_t max_side = 4096;
    if (width == 0 || height == 0 || width > max_side || height > max_side || hot_x >= width || hot_y >= height ||
        rgba.size() != std::size_t{width} * height * 4) {
        return fail("invalid cursor image");
    }
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        // Rounded premultiplication: red 200 at alpha 128 gives (25600 + 127) / 255 = 100; alpha
        // 255 leaves a channel as it is, and alpha 0 zeroes it.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
        words[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return words;
}

}  // namespace qv::shell
