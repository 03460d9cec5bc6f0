#pragma once

// What a user would see: frames to present and the screen read back with the tools a
// user has (ImageMagick's import on X11, grim on Wayland).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bgra_image.h"

namespace qv::test {

// A frame where neighbouring pixels differ in every channel, so any offset, scaling or
// channel swap shows.
std::vector<std::uint32_t> test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// Pixels of the X11 root window's rectangle as 0x00RRGGBB words; empty when the read fails.
std::vector<std::uint32_t> read_x11_screen(int x, int y, std::uint32_t width, std::uint32_t height);

// The whole of a Wayland output at the given scale; width and height are set. Empty when
// the read fails.
std::vector<std::uint32_t> read_wayland_output(const std::string& output, int scale, std::uint32_t& width,
                                               std::uint32_t& height);

// The whole Wayland layout at the largest output scale, as a screenshot of every output
// is composed; width and height are set. Empty when the read fails.
std::vector<std::uint32_t> read_wayland_layout(std::uint32_t& width, std::uint32_t& height);

// A rectangle of the layout given in logical coordinates, read at `scale`: width × scale
// by height × scale pixels. Empty when the read fails.
std::vector<std::uint32_t> read_wayland_region(int x, int y, std::uint32_t width, std::uint32_t height, int scale);

// An image's pixels as 0x00RRGGBB words.
std::vector<std::uint32_t> rgb_words(const BgraImage& image);

// Writes 0x00RRGGBB words as an RGB PNG, for pictures a person looks at.
void write_rgb_png(const std::string& path, const std::vector<std::uint32_t>& words, std::uint32_t width,
                   std::uint32_t height);

// A colour as the editor shows it outside the selected region, under its 48 % black.
std::uint32_t dimmed(std::uint32_t rgb);

// Whether no channel of two 0x00RRGGBB colours differs by more than `tolerance`.
bool close_to(std::uint32_t a, std::uint32_t b, int tolerance = 2);

// Positions (as x + y * width) where two frames differ, at most `limit` of them; frames
// of different sizes differ at position -1.
std::vector<std::size_t> differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                     std::size_t limit = 10);

}  // namespace qv::test
