/*
 * Paints the fixture back to front into one BGRA buffer: the gradient wallpaper, the panel and its
 * 12 tiles, three windows with borders, title bars, sidebars of eight buttons and text, then the
 * photo area. `fill_rect` writes opaque pixels, while `draw_text_block` blends ink into what is
 * already there, so each text block is drawn after the fills it sits on. Every pseudo-random
 * choice comes from `fixture_hash` over fixed seeds and coordinates, so a given size always yields
 * the same pixels. Layout lengths are designed at 1920 wide and scaled by width / 1920.
 */
#pragma once

// A synthetic desktop screenshot for benchmarks: a smooth wallpaper, a panel, overlapping
// windows with title bars, flat controls and lines of anti-aliased text-like glyphs, and a
// photo-like area of soft colour with grain. Deterministic, and not noise: compressors and
// blurs see what they see on real screens.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/bgra_image.h"

namespace qv::bench {

// Fills the half-open box [x0, x1) × [y0, y1) after clamping it to the image; a box left empty by
// the clamp writes nothing.
inline void fill_rect(BgraImage& image, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
    x0 = std::clamp(x0, 0, int(image.width)), x1 = std::clamp(x1, 0, int(image.width));
    y0 = std::clamp(y0, 0, int(image.height)), y1 = std::clamp(y1, 0, int(image.height));
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
}

// Mixes the bits of a 32-bit integer so that nearby inputs give unrelated outputs, the same on
// every call.
inline std::uint32_t fixture_hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    return v ^ (v >> 16);
}

// Lines of glyph-like marks: each "character" is a 7 × 11 cell of strokes whose edges
// are blended with the background, as anti-aliased text is.
inline void draw_text_block(BgraImage& image, int x0, int y0, int x1, int y1, std::uint8_t ink, std::uint32_t seed) {
    // A cell is the 7-pixel glyph plus one pixel of gap; lines are 18 pixels apart and glyphs
    // start 4 pixels below a line's top.
    const int cell_w = 8, cell_h = 18;
    // A line starts only while 12 of its rows fit above y1; glyphs are then clipped only at the
    // image's edges.
    for (int line = 0; y0 + line * cell_h + 12 < y1; ++line) {
        const int words = 40;
        int x = x0 + 6;
        for (int word = 0; word < words && x < x1 - 60; ++word) {
            // Words have 2 to 9 letters.
            const int letters = 2 + int(fixture_hash(seed + line * 131 + word) % 8);
            for (int letter = 0; letter < letters && x + cell_w < x1; ++letter, x += cell_w) {
                const std::uint32_t shape = fixture_hash(seed * 7 + line * 1009 + word * 31 + letter);
                for (int gy = 0; gy < 11; ++gy) {
                    for (int gx = 0; gx < 7; ++gx) {
                        // Columns 2 and 5 never carry a stem; bars lie only on rows 0, 5 and 10.
                        const bool stem = (shape >> (gx % 5)) & 1 && gx % 3 != 2;
                        const bool bar = (shape >> (8 + gy % 6)) & 1 && gy % 5 == 0;
                        if (!stem && !bar) continue;
                        const int px = x + gx, py = y0 + line * cell_h + 4 + gy;
                        if (px >= int(image.width) || py >= int(image.height)) continue;
                        std::uint8_t* p = image.pixels.data() + (std::size_t(py) * image.width + px) * 4;
                        // The glyph's border pixels take 110 of 255 of the ink: ink 30 on
                        // background 250 gives (250 × 145 + 30 × 110) / 255 = 155.
                        const int coverage = (gx == 0 || gx == 6 || gy == 0 || gy == 10) ? 110 : 255;
                        for (int c = 0; c < 3; ++c)
                            p[c] = std::uint8_t((p[c] * (255 - coverage) + ink * coverage) / 255);
                    }
                }
            }
            // One empty cell after each word stands for the space.
            x += cell_w;
        }
    }
}

inline void draw_photo(BgraImage& image, int x0, int y0, int x1, int y1) {
    for (int y = std::max(y0, 0); y < std::min(y1, int(image.height)); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, int(image.width)); ++x) {
            const double u = (x - x0) / 97.0, v = (y - y0) / 73.0;
            const double sky = 0.5 + 0.5 * std::sin(u * 0.7 + std::cos(v * 0.9));
            const double hill = 0.5 + 0.5 * std::sin(u * 1.9 - v * 1.3 + std::sin(u * 0.4));
            // The grain runs from −4 to +4, fixed per pixel position.
            const int grain = int(fixture_hash(std::uint32_t(y) * 7919u + std::uint32_t(x)) % 9) - 4;
            std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
            p[2] = std::uint8_t(std::clamp(int(60 + 150 * sky * hill) + grain, 0, 255));
            p[1] = std::uint8_t(std::clamp(int(90 + 120 * hill) + grain, 0, 255));
            p[0] = std::uint8_t(std::clamp(int(120 + 110 * sky) + grain, 0, 255));
            p[3] = 255;
        }
    }
}

inline BgraImage desktop_fixture(std::uint32_t width, std::uint32_t height) {
    BgraImage image;
    image.width = width;
    image.height = height;
    // Every byte is overwritten by the wallpaper below.
    image.pixels.resize(std::size_t(width) * height * 4);
    // Wallpaper: a diagonal gradient.
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.pixels.data() + (std::size_t(y) * width + x) * 4;
            // Blue runs 120 to 219 down the screen, green 60 to 139 across, red 40 to 79 along the
            // diagonal, in integer steps.
            p[0] = std::uint8_t(120 + 100 * y / height), p[1] = std::uint8_t(60 + 80 * x / width);
            p[2] = std::uint8_t(40 + 40 * (x + y) / (width + height)), p[3] = 255;
        }
    }
    const int w = int(width), h = int(height);
    // At 3840 wide s is 2, so the panel is 80 pixels tall.
    const double s = width / 1920.0;                         // layouts scale with the screen
    fill_rect(image, 0, h - int(40 * s), w, h, 32, 34, 40);  // panel
    for (int i = 0; i < 12; ++i)
        fill_rect(image, int((10 + 48 * i) * s), h - int(34 * s), int((44 + 48 * i) * s), h - int(6 * s),
                  std::uint8_t(80 + 13 * i), std::uint8_t(160 - 9 * i), 200);
    struct Window {
        double x0, y0, x1, y1;
        std::uint8_t bg;
        bool dark;
    };
    const Window windows[] = {
        {0.03, 0.05, 0.55, 0.70, 250, false}, {0.40, 0.12, 0.97, 0.60, 30, true}, {0.08, 0.50, 0.48, 0.93, 242, false}};
    // Two seeds per window, 1 to 6 across the three, keep every text block different.
    std::uint32_t seed = 1;
    for (const Window& win : windows) {
        const int x0 = int(win.x0 * w), y0 = int(win.y0 * h), x1 = int(win.x1 * w), y1 = int(win.y1 * h);
        // The border is a box one pixel larger on each side, left showing around the body painted
        // next.
        fill_rect(image, x0 - 1, y0 - 1, x1 + 1, y1 + 1, 90, 90, 96);  // border
        fill_rect(image, x0, y0, x1, y1, win.bg, win.bg, std::uint8_t(win.bg + (win.dark ? 6 : 0)));
        fill_rect(image, x0, y0, x1, y0 + int(30 * s), win.dark ? 45 : 225, win.dark ? 45 : 226, win.dark ? 52 : 230);
        draw_text_block(image, x0 + int(12 * s), y0 + int(6 * s), x0 + int(300 * s), y0 + int(26 * s),
                        win.dark ? 230 : 30, seed++);
        // A sidebar with buttons, then paragraphs of text.
        fill_rect(image, x0, y0 + int(30 * s), x0 + int(160 * s), y1, win.dark ? 38 : 235, win.dark ? 38 : 236,
                  win.dark ? 44 : 240);
        for (int b = 0; b < 8; ++b)
            fill_rect(image, x0 + int(12 * s), y0 + int((50 + 36 * b) * s), x0 + int(148 * s),
                      y0 + int((76 + 36 * b) * s), 60, 120, 220);
        draw_text_block(image, x0 + int(176 * s), y0 + int(44 * s), x1 - int(16 * s), y1 - int(16 * s),
                        win.dark ? 220 : 40, seed++);
    }
    draw_photo(image, int(0.58 * w), int(0.63 * h), int(0.96 * w), int(0.93 * h));
    return image;
}

}  // namespace qv::bench
