// The caret blinks in whichever field holds it: frames drawn half a period apart differ
// only by the caret, and the frame tells the loop when to draw the next change.

#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "linux/editor/editor_fixture.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/text/text_layout.h"

namespace qv {
namespace editor_caret_test {

using namespace std::chrono_literals;
using namespace test;

// The box around every pixel that differs between two frames; none when they are equal.
std::optional<Box> changed_box(const Pixmap& a, const Pixmap& b) {
    std::optional<Box> box;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            if (pixel(a, x, y) == pixel(b, x, y)) continue;
            if (!box) box = Box{double(x), double(y), double(x), double(y)};
            box->x0 = std::min(box->x0, double(x));
            box->y0 = std::min(box->y0, double(y));
            box->x1 = std::max(box->x1, double(x));
            box->y1 = std::max(box->y1, double(y));
        }
    return box;
}

struct CaretCase {
    const char* name;
    std::function<void(Editor&)> open;  // gives some field the caret
    double line_height;                 // how tall the caret may be drawn
};

class EditorCaret : public testing::TestWithParam<CaretCase> {};

TEST_P(EditorCaret, BlinksEveryHalfPeriodAndShowsAgainWhenTyping) {
    Editor e;
    GetParam().open(e);
    const Pixmap shown = e.frame();
    ASSERT_EQ(e.app.frames.caret_deadline, e.app.frames.caret_blink.start + 530ms);

    // A frame at a chosen point of the cycle: the cycle is set to have begun that long
    // before the frame reads the clock, in the middle of a phase, so however slowly the
    // frame is drawn it stays in that phase.
    auto frame_into_cycle = [&](std::chrono::milliseconds into) {
        e.app.frames.caret_blink.start = shell::Clock::now() - into;
        return e.frame();
    };

    // In the second half of the period the caret is off, and nothing else changed.
    const Pixmap hidden = frame_into_cycle(795ms);
    EXPECT_EQ(e.app.frames.caret_deadline, e.app.frames.caret_blink.start + 1060ms)
        << "the next change: the caret comes back";
    const std::optional<Box> caret = changed_box(shown, hidden);
    ASSERT_TRUE(caret) << "the caret never went off";
    EXPECT_LE(caret->x1 - caret->x0, 6) << "more than the caret changed";
    EXPECT_LE(caret->y1 - caret->y0, GetParam().line_height + 2) << "more than the caret changed";

    // A whole period on, it shows again; a typed letter shows it at once, wherever in the cycle.
    EXPECT_FALSE(changed_box(shown, frame_into_cycle(1325ms)));
    e.app.frames.caret_blink.start = shell::Clock::now() - 795ms;
    e.type("4");
    const Pixmap typed = e.frame();
    EXPECT_EQ(e.app.frames.caret_deadline, e.app.frames.caret_blink.start + 530ms);
    EXPECT_TRUE(changed_box(typed, frame_into_cycle(795ms))) << "the caret was not on screen right after typing";
}

INSTANTIATE_TEST_SUITE_P(Owners, EditorCaret,
                         testing::Values(CaretCase{"TextBox",
                                                   [](Editor& e) {
                                                       e.key('B');
                                                       e.drag({300, 300}, {300, 300});
                                                       ASSERT_TRUE(e.app.edit.ui.text_editor);
                                                       e.type("MM");
                                                   },
                                                   40},
                                         CaretCase{"WidthField",
                                                   [](Editor& e) {
                                                       close_text_editor(e.app.edit.ui, *e.app.text_engine);
                                                       ASSERT_TRUE(e.app.edit.ui.dimension_fields);
                                                       e.key(kEnd);
                                                   },
                                                   20}),
                         [](const testing::TestParamInfo<CaretCase>& info) { return std::string(info.param.name); });

TEST(EditorCaretDeadline, OnlyWhileAFieldHoldsTheCaret) {
    Editor e;
    e.frame();
    EXPECT_FALSE(e.app.frames.caret_deadline) << "no caret, nothing to wake for";
    e.key('B');
    e.drag({300, 300}, {300, 300});
    e.type("a");
    e.frame();
    EXPECT_TRUE(e.app.frames.caret_deadline);
    e.key(kEsc);  // stores the text
    ASSERT_FALSE(e.app.edit.ui.text_editor);
    e.frame();
    EXPECT_FALSE(e.app.frames.caret_deadline);
}

}  // namespace editor_caret_test
}  // namespace qv
