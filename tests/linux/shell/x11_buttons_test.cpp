/*
 * Checks that x11_button_event turns an X11 button number and a press flag into a WindowEvent.
 * Buttons 1, 2, 3, 8 and 9 map to named pointer buttons, and 10 and 255 fall to Other. Buttons 4
 * to 7 become one-line wheel notches that give an event only on press.
 */
#include <gtest/gtest.h>

#include "linux/shell/x11/x11_events.h"

namespace {

using namespace qv::shell;

TEST(X11Buttons, ButtonsAndWheelNotches) {
    const struct {
        std::uint8_t button;
        PointerButton expected;
    } buttons[] = {
        {1, PointerButton::Left},    {2, PointerButton::Middle}, {3, PointerButton::Right},   {8, PointerButton::Back},
        {9, PointerButton::Forward}, {10, PointerButton::Other}, {255, PointerButton::Other},
    };
    // Each button is tried both pressed and released, and both must give a ButtonInput carrying
    // that same flag.
    for (const auto& c : buttons) {
        for (bool pressed : {true, false}) {
            std::optional<WindowEvent> event = x11_button_event(c.button, pressed);
            ASSERT_TRUE(event) << int(c.button);
            const auto* input = std::get_if<ButtonInput>(&*event);
            ASSERT_NE(input, nullptr) << int(c.button);
            EXPECT_EQ(input->button, c.expected) << int(c.button);
            EXPECT_EQ(input->pressed, pressed) << int(c.button);
        }
    }

    // Positive values scroll up and left.
    const struct {
        std::uint8_t button;
        double dx, dy;
    } notches[] = {{4, 0, 1}, {5, 0, -1}, {6, 1, 0}, {7, -1, 0}};
    for (const auto& c : notches) {
        std::optional<WindowEvent> press = x11_button_event(c.button, true);
        ASSERT_TRUE(press) << int(c.button);
        const auto* wheel = std::get_if<WheelInput>(&*press);
        ASSERT_NE(wheel, nullptr) << int(c.button);
        EXPECT_EQ(wheel->unit, WheelUnit::Lines);
        EXPECT_EQ(wheel->dx, c.dx) << int(c.button);
        EXPECT_EQ(wheel->dy, c.dy) << int(c.button);
        // Releasing a wheel button gives an empty optional, so each notch is counted once.
        EXPECT_FALSE(x11_button_event(c.button, false)) << "a notch has no release: " << int(c.button);
    }
}

}  // namespace
