#pragma once

// The unit tests' editor without a window.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/desktop/windowless_editor.h"
#include "support/fonts/fonts.h"

namespace qv::test {

constexpr std::uint32_t kEnter = 13, kEsc = 27, kEnd = 35, kLeft = 37, kDelete = 46, kF2 = 113;

// An editor on a grey 800 × 600 capture with the region (100, 100)–(700, 500) selected.
struct Editor : WindowlessEditor {
    explicit Editor(std::uint32_t w = 800, std::uint32_t h = 600, double scale = 1.0)
        : WindowlessEditor(test::fresh_engine(), *new_filled_image(w, h, 0xFF808080u), scale, Box{100, 100, 700, 500}) {
    }
    std::uint64_t add_rect(Box box, Rgb color = {1, 2, 3}, double width = 3) {
        SceneObject object{.id = ++state().last_id, .kind = Rectangle{box.x0, box.y0, box.x1, box.y1}, .color = color};
        object.width = width;
        state().objects.push_back(object);
        return object.id;
    }
};

// The B, G, R bytes of a frame pixel as 0xRRGGBB.
inline std::uint32_t pixel(const Pixmap& frame, double x, double y) {
    const std::uint8_t* p = frame.pixels.data() + std::size_t(y) * frame.stride() + std::size_t(x) * 4;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Within the blending of an anti-aliased edge over the grey capture.
inline bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
    return true;
}

// Whether a pixel of the frame in the box has (nearly) the colour.
inline bool any_pixel(const Pixmap& frame, Box box, std::uint32_t color) {
    for (double y = box.y0; y <= box.y1; ++y)
        for (double x = box.x0; x <= box.x1; ++x)
            if (near(pixel(frame, x, y), color)) return true;
    return false;
}

}  // namespace qv::test
