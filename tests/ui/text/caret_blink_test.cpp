/*
 * Drives advance_caret_blink through timed sequences of frames, checking whether the caret shows
 * and when the next change is due. It also checks that without a period the caret never blinks,
 * and the order in which caret_owner picks the caret's holder. Each parameterised case keeps one
 * CaretBlink across all its frames, so the state left by one call feeds the next.
 */
#include "ui/text/caret_blink.h"

#include <gtest/gtest.h>

#include "ui/dimension/dimension_fields.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Starting 1000 s past the clock's epoch keeps every frame instant valid, including the frame that
// steps back from 1000 ms to 400 ms.
const MonotonicInstant blink_start = MonotonicInstant{} + 1000s;

// One frame of a sequence: when it is drawn, which caret it shows, and what comes out.
struct BlinkFrame {
    std::chrono::milliseconds at;
    std::optional<CaretKey> key;
    bool visible;
    // nullopt means no change is scheduled, as when no one holds the caret.
    std::optional<std::chrono::milliseconds> deadline;  // relative to blink_start
};

struct BlinkCase {
    const char* name;
    std::vector<BlinkFrame> frames;
};

class CaretBlinkSequence : public testing::TestWithParam<BlinkCase> {};

TEST_P(CaretBlinkSequence, ShowsHidesAndSchedulesTheNextChange) {
    CaretBlink blink;
    for (const BlinkFrame& f : GetParam().frames) {
        // The frame times are offsets, so each one is turned into an instant from blink_start. The
        // expected deadline is converted the same way.
        const CaretPhase phase = advance_caret_blink(blink, f.key, blink_start + f.at);
        EXPECT_EQ(phase.visible, f.visible) << "frame at " << f.at.count() << " ms";
        std::optional<MonotonicInstant> want;
        if (f.deadline) want = blink_start + *f.deadline;
        EXPECT_EQ(phase.deadline, want) << "frame at " << f.at.count() << " ms";
    }
}

// As the caret_owner test shows, the first number is 2 for the text box and the active field's
// index otherwise. The numbers after it are the caret, the anchor and the text's length in bytes.
constexpr CaretKey box{2, 3, 3, 5};
constexpr CaretKey moved{2, 4, 4, 5};
constexpr CaretKey typed{2, 4, 4, 6};
constexpr CaretKey width_field{0, 3, 3, 5};

// Each half period is 530 ms. A frame at 5300 ms is ten half periods in, so the caret shows and
// its deadline is 5830. A change at 700 ms restarts the cycle: the caret shows and the next change
// is due at 700 + 530 = 1230.
INSTANTIATE_TEST_SUITE_P(
    Frames, CaretBlinkSequence,
    testing::Values(BlinkCase{"HalfPeriodsAlternate",
                              {{0ms, box, true, 530ms},
                               {529ms, box, true, 530ms},
                               {530ms, box, false, 1060ms},
                               {1059ms, box, false, 1060ms},
                               {1060ms, box, true, 1590ms},
                               {5300ms, box, true, 5830ms}}},
                    // Moving the caret, typing, or another field taking the caret shows it at once.
                    BlinkCase{"ChangesRestartTheCycle",
                              {{0ms, box, true, 530ms},
                               {600ms, box, false, 1060ms},
                               {700ms, moved, true, 1230ms},
                               {1300ms, typed, true, 1830ms},
                               {1900ms, width_field, true, 2430ms}}},
                    BlinkCase{"NobodyHoldsTheCaret",
                              {{0ms, box, true, 530ms},
                               {600ms, std::nullopt, false, std::nullopt},
                               // The same caret coming back starts afresh rather than mid-cycle.
                               {700ms, box, true, 1230ms}}},
                    BlinkCase{"AClockGoingBackwardsCountsAsTheStart",
                              {{1000ms, box, true, 1530ms}, {400ms, box, true, 1530ms}}}),
    [](const testing::TestParamInfo<BlinkCase>& info) { return std::string(info.param.name); });

// With no period, even 530 and 531 ms, which would otherwise hide the caret, show it and schedule
// nothing.
TEST(CaretBlink, WithoutAPeriodTheCaretNeverBlinks) {
    CaretBlink blink;
    blink.period.reset();
    for (auto at : {0ms, 530ms, 531ms, 10000ms}) {
        const CaretPhase phase = advance_caret_blink(blink, box, blink_start + at);
        EXPECT_TRUE(phase.visible);
        EXPECT_FALSE(phase.deadline);
    }
}

TEST(CaretOwner, TheTextBoxBeforeTheActiveFieldBeforeNobody) {
    EditorUiState app = test::editor_app(800, 600, 1, Box{100, 100, 700, 500});
    // With neither a dimension field nor a text editor open, no one holds the caret.
    EXPECT_EQ(caret_owner(app), std::nullopt);

    app.dimension_fields.emplace();
    app.dimension_fields->active = 1;
    TextField& height = app.dimension_fields->fields[1].field;
    height.text = "480";
    height.caret = 3;
    height.anchor = 1;
    EXPECT_EQ(caret_owner(app), (CaretKey{1, 3, 1, 3}));

    app.text_editor.emplace();
    // "héllo" is 6 bytes because é takes two bytes in UTF-8, which gives the key's last value of
    // 6. The text editor's key wins over the active field's.
    app.text_editor->text = "héllo";
    app.text_editor->caret = app.text_editor->anchor = 3;
    EXPECT_EQ(caret_owner(app), (CaretKey{2, 3, 3, 6}));
}

}  // namespace
}  // namespace qv
