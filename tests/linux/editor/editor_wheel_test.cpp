// The wheel: what it resizes depends on what is open, selected and chosen; widths go
// through the same narrower/wider steps as the toolbar, one per whole notch.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "linux/editor/editor_fixture.h"
#include "linux/editor/editor_input.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/picker/colour_picker.h"

namespace qv {
namespace editor_wheel_test {

using namespace test;

// Lines input counts whole notches; the two Pixels inputs each carry half a notch, as the
// HalfANotchOnlyRedraws case shows.
const shell::WheelInput notch_up{shell::WheelUnit::Lines, 0, 1};
const shell::WheelInput notch_down{shell::WheelUnit::Lines, 0, -1};
const shell::WheelInput three_up{shell::WheelUnit::Lines, 0, 3};
const shell::WheelInput twenty_px_up{shell::WheelUnit::Pixels, 0, 20};
const shell::WheelInput twenty_px_down{shell::WheelUnit::Pixels, 0, -20};
// A horizontal turn only, with no vertical part, which the SidewaysDoesNothing case expects to be
// ignored without a redraw.
const shell::WheelInput sideways{shell::WheelUnit::Lines, 2, 0};

// Takes the next id from last_id, so ids stay unique among the objects the test adds, and measures
// the text before it joins the scene, so its extent matches its size from the start.
std::uint64_t add_text(Editor& e, double size, std::string text, std::optional<LabelMode> label = std::nullopt) {
    SceneObject object{.id = ++e.state().last_id,
                       .kind = Text{.label = label, .text = std::move(text), .at = {200, 200}, .size = size}};
    remeasure_text_object(*e.app.text_engine, object);
    e.state().objects.push_back(object);
    return object.id;
}

// Throws std::bad_variant_access if the object at that index is not a Text, so callers must pass
// the index of an object made by add_text.
const Text& text_at(Editor& e, std::size_t index) { return std::get<Text>(e.state().objects[index].kind); }

// One parameterised case: setup runs after the shared defaults in the test body, so it can
// override them, and check runs after all events have been handled.
struct WheelCase {
    const char* name;
    std::function<void(Editor&)> setup;
    std::vector<shell::WheelInput> events;
    bool redraw;  // after the last event
    std::function<void(Editor&)> check;
};

class EditorWheel : public testing::TestWithParam<WheelCase> {};

// Every case starts from the pen tool at width 3 and a new-text size of 24; the expected numbers
// in the cases are steps from these values unless setup changes them.
TEST_P(EditorWheel, ResizesWhatTheEditorStateSays) {
    const WheelCase& c = GetParam();
    Editor e;
    e.state().tool = Tool::Pen;
    e.state().current_width = 3;
    e.app.edit.ui.scale.new_text_size = 24;
    c.setup(e);
    bool redraw = false;
    // Only the result of the last event is kept, which is why redraw in a case is checked after
    // the last event only.
    for (const shell::WheelInput& event : c.events) redraw = handle_wheel(e.app, event);
    EXPECT_EQ(redraw, c.redraw);
    c.check(e);
}

// Nothing but a redraw: the width, the sizes and the partial notch stay as they were.
void unchanged(Editor& e) {
    EXPECT_EQ(e.state().current_width, 3);
    EXPECT_EQ(e.app.edit.ui.scale.new_text_size, 24);
    EXPECT_EQ(e.app.edit.wheel_remainder, 0);
    EXPECT_TRUE(e.app.edit.wheel_hint_pending);
    EXPECT_FALSE(e.app.edit.ui.size_badge);
}

// The generator names each instance after its case, so every case name must be unique and a valid
// test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorWheel,
    testing::Values(
        WheelCase{"NotchUpWidensTheStroke",
                  [](Editor&) {},
                  {notch_up},
                  true,
                  [](Editor& e) {
                      // One notch up moves the width one step along the ladder, here 3 to 4; the
                      // wheel changes only the current width, so nothing is added to the undo
                      // history.
                      EXPECT_EQ(e.state().current_width, 4);
                      EXPECT_TRUE(e.app.edit.ui.size_badge);
                      EXPECT_FALSE(e.app.edit.wheel_hint_pending);
                      EXPECT_TRUE(e.state().undo.empty());
                  }},
        WheelCase{"NotchDownNarrowsIt",
                  [](Editor& e) { e.state().current_width = 10; },
                  {notch_down},
                  true,
                  [](Editor& e) { EXPECT_EQ(e.state().current_width, 8); }},
        WheelCase{"ThreeNotchesAtOnceAreThreeSteps",
                  [](Editor&) {},
                  {three_up},
                  true,
                  [](Editor& e) { EXPECT_EQ(e.state().current_width, 6); }},
        WheelCase{"HalfNotchesAddUp",
                  [](Editor&) {},
                  {twenty_px_up, twenty_px_up},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().current_width, 4);
                      EXPECT_EQ(e.app.edit.wheel_remainder, 0);
                  }},
        WheelCase{"HalfANotchOnlyRedraws",
                  [](Editor&) {},
                  {twenty_px_up},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().current_width, 3);
                      // A half notch is held as 60, so two halves make one whole notch of 120 and
                      // leave 0 behind.
                      EXPECT_EQ(e.app.edit.wheel_remainder, 60);
                      EXPECT_TRUE(e.app.edit.wheel_hint_pending);
                  }},
        WheelCase{"TurningBackDropsTheHalfNotch",
                  [](Editor&) {},
                  {twenty_px_up, twenty_px_down},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().current_width, 3);
                      // The second half turns the other way, so the earlier +60 is dropped rather
                      // than cancelled, and -60 is left waiting for more downward turns.
                      EXPECT_EQ(e.app.edit.wheel_remainder, -60);
                  }},
        WheelCase{"SidewaysDoesNothing", [](Editor&) {}, {sideways}, false, unchanged},
        WheelCase{"EraserSizeMovesAlongItsLadder",
                  [](Editor& e) {
                      // With the eraser chosen, its own size steps, 9 to 10, and the stroke width
                      // is left alone.
                      e.state().tool = Tool::Eraser;
                      e.state().eraser_size = 9;
                  },
                  {notch_up},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().eraser_size, 10);
                      EXPECT_EQ(e.state().current_width, 3);
                  }},
        WheelCase{"SelectedObjectsStepAsOneUndoStepEach",
                  [](Editor& e) {
                      const std::uint64_t thin = e.add_rect({200, 200, 260, 240}, {}, 3);
                      const std::uint64_t wide = e.add_rect({300, 200, 360, 240}, {}, 10);
                      // The wide rectangle is listed first in the selection, yet the current width
                      // takes the thin one's new width, because objects are walked in drawing
                      // order.
                      e.state().selected_ids = {wide, thin};
                  },
                  {notch_up},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().objects[0].width, 4);
                      // Each selected object steps from its own width, 3 to 4 and 10 to 12, and
                      // together they make a single undo step.
                      EXPECT_EQ(e.state().objects[1].width, 12);
                      EXPECT_EQ(e.state().current_width, 4) << "the first in drawing order";
                      EXPECT_EQ(e.state().undo.size(), 1u);
                  }},
        WheelCase{"OnlyBlurSelectedDoesNothing",
                  [](Editor& e) {
                      // A blur has no width or size, so a selection made only of it gives the
                      // wheel nothing to change, although it still asks for a redraw.
                      SceneObject blur{.id = ++e.state().last_id, .kind = Blur{200, 200, 300, 300}};
                      e.state().objects.push_back(blur);
                      e.state().selected_ids = {blur.id};
                  },
                  {notch_up},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().current_width, 3);
                      EXPECT_TRUE(e.state().undo.empty());
                      EXPECT_FALSE(e.app.edit.ui.size_badge);
                  }},
        WheelCase{"BlurToolDoesNothing",
                  [](Editor& e) { e.state().tool = Tool::Blur; },
                  {notch_up},
                  true,
                  [](Editor& e) {
                      EXPECT_EQ(e.state().current_width, 3);
                      EXPECT_FALSE(e.app.edit.ui.size_badge);
                  }},
        // What holds the pointer keeps the wheel from resizing anything beneath it.
        WheelCase{"PickerOpen", [](Editor& e) { e.app.edit.ui.picker = ColorPicker{}; }, {notch_up}, true, unchanged},
        WheelCase{"FillMode", [](Editor& e) { e.app.edit.ui.fill_mode = true; }, {three_up}, true, unchanged},
        WheelCase{"Eyedropper", [](Editor& e) { e.app.edit.ui.eyedropper = true; }, {notch_up}, true, unchanged},
        WheelCase{"DimensionFields",
                  [](Editor& e) { close_text_editor(e.app.edit.ui, *e.app.text_engine); },
                  {notch_up},
                  true,
                  unchanged},
        WheelCase{"OpenTextBoxGrowsAndNewTextsFollow",
                  [](Editor& e) {
                      // The B key and a drag that does not move open a text box at the point
                      // pressed; its size is then set to 24 so the step below is known.
                      e.key('B');
                      e.drag({300, 300}, {300, 300});
                      ASSERT_TRUE(e.app.edit.ui.text_editor);
                      e.app.edit.ui.text_editor->size = 24;
                  },
                  {notch_up},
                  true,
                  [](Editor& e) {
                      ASSERT_TRUE(e.app.edit.ui.text_editor);
                      // The open box steps from 24 to 28, and new texts take the same size, while
                      // the stroke width does not move.
                      EXPECT_EQ(e.app.edit.ui.text_editor->size, 28);
                      EXPECT_EQ(e.app.edit.ui.scale.new_text_size, 28);
                      EXPECT_EQ(e.state().current_width, 3);
                  }},
        WheelCase{"SelectedTextsResizeTogetherAsOneUndoStep",
                  [](Editor& e) {
                      e.state().tool = Tool::Select;
                      const std::uint64_t a = add_text(e, 20, "plain");
                      const std::uint64_t b = add_text(e, 24, "a wrapping box of text", LabelMode{LabelKind::Wrap, 80});
                      e.add_rect({400, 400, 450, 450});
                      // The rectangle is selected too, to show that a text resize skips objects
                      // that are not texts.
                      e.state().selected_ids = {b, a, e.state().objects.back().id};
                      // The badge is set before the wheel turns, so the check below shows that
                      // resizing selected texts clears it.
                      e.app.edit.ui.size_badge = true;
                  },
                  {notch_up},
                  true,
                  [](Editor& e) {
                      // Each text steps from its own size: 20 goes to 22 and 24 goes to 28.
                      EXPECT_EQ(text_at(e, 0).size, 22);
                      EXPECT_EQ(text_at(e, 1).size, 28);
                      // Laid out again at the new sizes: the wrapping box keeps its width and grows down.
                      SceneObject plain = e.state().objects[0], box = e.state().objects[1];
                      remeasure_text_object(*e.app.text_engine, plain);
                      remeasure_text_object(*e.app.text_engine, box);
                      // The texts are compared with copies measured again on their own, so their
                      // extents must match a fresh layout at the new sizes.
                      for (std::size_t i : {0, 1}) {
                          const Extent want = std::get<Text>((i == 0 ? plain : box).kind).extent;
                          EXPECT_EQ(text_at(e, i).extent.width, want.width) << i;
                          EXPECT_EQ(text_at(e, i).extent.height, want.height) << i;
                      }
                      // The wrapping box keeps its narrow width, so the text grows down until its
                      // height passes half its width.
                      EXPECT_GT(text_at(e, 1).extent.height, text_at(e, 1).extent.width / 2) << "wrapped";
                      EXPECT_EQ(e.state().objects[2].width, 3) << "the rectangle is not a text";
                      EXPECT_EQ(e.state().undo.size(), 1u);
                      // New texts take the size of the last selected text in drawing order, here
                      // the box at 28.
                      EXPECT_EQ(e.app.edit.ui.scale.new_text_size, 28) << "the last text's size";
                      EXPECT_FALSE(e.app.edit.ui.size_badge);
                      // One Ctrl+Z brings both texts back to their old sizes, which shows that the
                      // resize was a single undo step.
                      e.key('Z', std::nullopt, true);
                      EXPECT_EQ(text_at(e, 0).size, 20);
                      EXPECT_EQ(text_at(e, 1).size, 24);
                  }},
        WheelCase{"TextToolSizesNewTexts",
                  [](Editor& e) { e.state().tool = Tool::Text; },
                  {notch_down},
                  true,
                  [](Editor& e) {
                      // With the text tool, a notch down moves the new-text size from 24 to 22 and
                      // leaves the stroke width alone.
                      EXPECT_EQ(e.app.edit.ui.scale.new_text_size, 22);
                      EXPECT_EQ(e.state().current_width, 3);
                  }}),
    [](const testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

}  // namespace editor_wheel_test
}  // namespace qv
