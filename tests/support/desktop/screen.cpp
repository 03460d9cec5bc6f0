/*
 * Makes test frames and reads back what a screen shows, all as 0x00RRGGBB words in row order. X11
 * reads go through ImageMagick's import. Wayland reads go through grim, as PPM on standard output
 * or, for the whole layout, as a PNG in a temporary file. Each read returns empty when the tool
 * fails or the byte count is wrong. The remaining helpers compare words channel by channel, dim
 * colours by a fixed factor and write words out as PNG.
 */
#include "support/desktop/screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <png.h>

#include "core/png/png_decoder.h"
#include "support/environment.h"
#include "support/png_writer_for_tests.h"

namespace qv::test {
namespace {

// Packs three bytes per pixel starting at offset; callers check first that raw holds count × 3
// bytes past offset. Going through unsigned char keeps bytes above 127 from sign-extending.
std::vector<std::uint32_t> rgb_words(const std::string& raw, std::size_t offset, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[offset + k])); };
    for (std::size_t i = 0; i < count; ++i) words[i] = byte(i * 3) << 16 | byte(i * 3 + 1) << 8 | byte(i * 3 + 2);
    return words;
}

}  // namespace

std::vector<std::uint32_t> test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    // An xorshift generator seeded by multiplying seed by a constant; the + 1 keeps seed 0 from
    // giving state 0, which xorshift would never leave.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& w : words) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low 24 bits are kept, one byte per channel.
        w = state & 0xffffff;
    }
    return words;
}

std::vector<std::uint32_t> read_x11_screen(int x, int y, std::uint32_t width, std::uint32_t height) {
    // Crop geometry WxH+X+Y, 8 bits per channel, raw RGB on standard output.
    const std::string command = "import -silent -window root -crop " + std::to_string(width) + "x" +
                                std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 rgb:-";
    int status = -1;
    const std::string raw = run_capture(command, &status);
    const std::size_t count = std::size_t{width} * height;
    // A failure or a wrong length gives empty, e.g. a 10x10 crop must yield exactly 300 bytes.
    if (status != 0 || raw.size() != count * 3) return {};
    return rgb_words(raw, 0, count);
}

namespace {

// What grim writes for `arguments`, as binary PPM on its standard output.
std::vector<std::uint32_t> read_grim(const std::string& arguments, std::uint32_t& width, std::uint32_t& height) {
    int status = -1;
    const std::string raw = run_capture("grim -t ppm " + arguments + " -", &status);
    width = height = 0;
    // Binary PPM: "P6\n<w> <h>\n255\n" then RGB triples.
    unsigned w = 0, h = 0, max = 0;
    int header = 0;
    // %n records where the numbers end, e.g. 10 for "P6\n4 2\n255\n"; the + 1 below then skips the
    // single whitespace byte, so the pixels start at 11.
    if (status != 0 || std::sscanf(raw.c_str(), "P6 %u %u %u%n", &w, &h, &max, &header) != 3 || max != 255) return {};
    const std::size_t offset = static_cast<std::size_t>(header) + 1;
    // The length must match exactly: 11 + 4 × 2 × 3 = 35 bytes in that example.
    if (raw.size() != offset + std::size_t{w} * h * 3) return {};
    width = w;
    height = h;
    return rgb_words(raw, offset, std::size_t{w} * h);
}

}  // namespace

std::vector<std::uint32_t> read_wayland_output(const std::string& output, int scale, std::uint32_t& width,
                                               std::uint32_t& height) {
    return read_grim("-o " + output + " -s " + std::to_string(scale), width, height);
}

std::vector<std::uint32_t> read_wayland_layout(std::uint32_t& width, std::uint32_t& height) {
    // Outputs scaled up to the layout's scale have translucent edges, which a PPM shows
    // premultiplied: a PNG, as the screenshot portal hands over, keeps their colours.
    width = height = 0;
    char path[] = "/tmp/qv-layout-XXXXXX.png";
    // mkstemps fills in the X's while keeping the four-character ".png" suffix.
    const int fd = mkstemps(path, 4);
    if (fd < 0) return {};
    // Only the unique name is needed; grim writes the file itself.
    close(fd);
    int status = -1;
    run_capture(std::string("grim -l 1 ") + path, &status);
    Result<BgraImage> image = decode_png_file(path);
    // The file is removed before the status check, so a failed read leaves nothing behind.
    unlink(path);
    if (status != 0 || !image) return {};
    width = image->width;
    height = image->height;
    return rgb_words(*image);
}

std::vector<std::uint32_t> rgb_words(const BgraImage& image) {
    std::vector<std::uint32_t> words(std::size_t{image.width} * image.height);
    // The loop also stops at the end of pixels, so a short buffer leaves the remaining words 0.
    for (std::size_t i = 0; i < words.size() && i * 4 + 3 < image.pixels.size(); ++i) {
        const std::uint8_t* p = image.pixels.data() + i * 4;
        // Bytes lie in memory as B, G, R, A; alpha is dropped.
        words[i] = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    return words;
}

std::vector<std::uint32_t> read_wayland_region(int x, int y, std::uint32_t width, std::uint32_t height, int scale) {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> words =
        read_grim("-s " + std::to_string(scale) + " -g '" + std::to_string(x) + "," + std::to_string(y) + " " +
                      std::to_string(width) + "x" + std::to_string(height) + "'",
                  w, h);
    // grim's result must be the logical size times scale, e.g. 100x50 at scale 2 must come back as
    // 200x100.
    if (w != width * std::uint32_t(scale) || h != height * std::uint32_t(scale)) return {};
    return words;
}

void write_rgb_png(const std::string& path, const std::vector<std::uint32_t>& words, std::uint32_t width,
                   std::uint32_t height) {
    PngLayout png{.width = width, .height = height, .colour_type = PNG_COLOR_TYPE_RGB};
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        row.reserve(std::size_t{width} * 3);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = words.at(std::size_t(y) * width + x);
            // Each word splits into its R, G and B bytes; words.at throws if words is shorter than
            // width × height.
            row.insert(row.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        }
        png.rows.push_back(std::move(row));
    }
    const std::vector<std::uint8_t> bytes = write_png(png);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::uint32_t dimmed(std::uint32_t rgb) {
    // Each channel is multiplied by 0.52 and rounded to nearest, e.g. 255 gives 132.6 + 0.5,
    // truncated to 133.
    auto channel = [&](int shift) { return std::uint32_t(((rgb >> shift) & 0xff) * 0.52 + 0.5); };
    return channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool close_to(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        // Channels are compared one by one, e.g. 0x0000ff and 0x000100 differ by 255 in blue and
        // by 1 in green.
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d < -tolerance || d > tolerance) return false;
    }
    return true;
}

std::vector<std::size_t> differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                     std::size_t limit) {
    // The one entry size_t(-1) stands for a size mismatch; no real index can equal it.
    if (a.size() != b.size()) return {std::size_t(-1)};
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size() && out.size() < limit; ++i) {
        // The top byte is masked off, so a value there never counts as a difference.
        if ((a[i] & 0xffffff) != (b[i] & 0xffffff)) out.push_back(i);
    }
    return out;
}

}  // namespace qv::test
