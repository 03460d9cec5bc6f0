#include "support/desktop/screen.h"

#include <algorithm>
#include <cstdio>

#include "support/environment.h"

namespace qv::test {
namespace {

std::vector<std::uint32_t> rgb_words(const std::string& raw, std::size_t offset, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[offset + k])); };
    for (std::size_t i = 0; i < count; ++i) words[i] = byte(i * 3) << 16 | byte(i * 3 + 1) << 8 | byte(i * 3 + 2);
    return words;
}

}  // namespace

std::vector<std::uint32_t> test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& w : words) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        w = state & 0xffffff;
    }
    return words;
}

std::vector<std::uint32_t> read_x11_screen(int x, int y, std::uint32_t width, std::uint32_t height) {
    const std::string command = "import -silent -window root -crop " + std::to_string(width) + "x" +
                                std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 rgb:-";
    int status = -1;
    const std::string raw = run_capture(command, &status);
    const std::size_t count = std::size_t{width} * height;
    if (status != 0 || raw.size() != count * 3) return {};
    return rgb_words(raw, 0, count);
}

std::vector<std::uint32_t> read_wayland_output(const std::string& output, int scale, std::uint32_t& width,
                                               std::uint32_t& height) {
    const std::string command = "grim -t ppm -o " + output + " -s " + std::to_string(scale) + " -";
    int status = -1;
    const std::string raw = run_capture(command, &status);
    width = height = 0;
    // Binary PPM: "P6\n<w> <h>\n255\n" then RGB triples.
    unsigned w = 0, h = 0, max = 0;
    int header = 0;
    if (status != 0 || std::sscanf(raw.c_str(), "P6 %u %u %u%n", &w, &h, &max, &header) != 3 || max != 255) return {};
    const std::size_t offset = static_cast<std::size_t>(header) + 1;
    if (raw.size() != offset + std::size_t{w} * h * 3) return {};
    width = w;
    height = h;
    return rgb_words(raw, offset, std::size_t{w} * h);
}

std::vector<std::size_t> differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                     std::size_t limit) {
    if (a.size() != b.size()) return {std::size_t(-1)};
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size() && out.size() < limit; ++i) {
        if ((a[i] & 0xffffff) != (b[i] & 0xffffff)) out.push_back(i);
    }
    return out;
}

}  // namespace qv::test
