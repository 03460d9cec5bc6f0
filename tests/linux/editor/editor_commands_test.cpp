/*
 * Drives the editor through the Editor fixture by pressing keys, dragging and calling the input
 * handlers directly, then checks the document, the undo stack, the UI state and drawn frames. It
 * covers copy and paste, keyboard moves, the Escape ladder, the colour picker, text boxes, the
 * dimension fields, width and colour actions, pointer routing, cursor shapes, selection and
 * preview drawing, and the Latin-letter fallback for shortcuts on non-Latin keyboard layouts. Each
 * editor test builds its own Editor, so no state carries between tests.
 */
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/document/object_bounds.h"
#include "linux/editor/editor_cursor.h"
#include "linux/editor/editor_fixture.h"
#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/editor_tools.h"
#include "linux/shell/latin_letter_fallback.h"
#include "support/fonts/fonts.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/picker/colour_picker.h"
#include "ui/text/text_layout.h"

namespace qv {
namespace editor_commands_test {

using namespace test;

Box bounds_of(const SceneObject& object) { return object_bounds(object); }

// Each paste lands 16 px further on than the one before: 200, then 216, then 232. New ids continue
// from last_id. Only the latest pasted object ends up selected, and each paste is one undo step,
// so two undos remove both copies.
TEST(EditorPaste, EachPasteIsOffsetSelectedAndOneUndoStep) {
    Editor e;
    const std::uint64_t rect = e.add_rect({200, 200, 260, 240});
    e.state().selected_ids = {rect};
    e.key('C', std::nullopt, true);
    ASSERT_EQ(e.app.edit.copied_objects.size(), 1u);
    e.key('V', std::nullopt, true);
    e.key('V', std::nullopt, true);
    ASSERT_EQ(e.state().objects.size(), 3u);
    EXPECT_EQ(bounds_of(e.state().objects[1]), (Box{216, 216, 276, 256}));
    EXPECT_EQ(bounds_of(e.state().objects[2]), (Box{232, 232, 292, 272}));
    EXPECT_EQ(e.state().selected_ids, std::vector<std::uint64_t>{e.state().objects[2].id});
    EXPECT_EQ(e.state().objects[1].id, rect + 1);
    EXPECT_EQ(e.state().undo.size(), 2u);
    e.key('Z', std::nullopt, true);
    e.key('Z', std::nullopt, true);
    EXPECT_EQ(e.state().objects.size(), 1u);
}

// Objects 0 to 3 are the target, the line, the hole and the filled rectangle. Pasting the last
// three appends copies at indices 4, 5 and 6.
TEST(EditorPaste, LineAttachedOutsideTheCopyIsDetachedAndFillHolesFollowTheNewIds) {
    Editor e;
    const std::uint64_t target = e.add_rect({400, 300, 500, 400});
    SceneObject line{
        .id = ++e.state().last_id,
        .kind = Arrow{.start = std::nullopt, .end = EndAttachment{target, 1, 0}, .from = {200, 200}, .to = {500, 350}}};
    e.state().objects.push_back(line);
    const std::uint64_t hole = e.add_rect({210, 210, 220, 220});
    SceneObject filled{.id = ++e.state().last_id, .kind = Rectangle{200, 200, 300, 300}};
    filled.fill = {FillEntry{{9, 9, 9}, {hole, target}}};
    e.state().objects.push_back(filled);
    e.state().selected_ids = {line.id, hole, filled.id};
    e.key('C', std::nullopt, true);
    e.key('V', std::nullopt, true);
    ASSERT_EQ(e.state().objects.size(), 7u);
    const Arrow& pasted = std::get<Arrow>(e.state().objects[4].kind);
    // The line's end was attached to the target, which was not copied, so the pasted arrow loses
    // that attachment.
    EXPECT_FALSE(pasted.end);
    const SceneObject& pasted_fill = e.state().objects[6];
    ASSERT_EQ(pasted_fill.fill.size(), 1u);
    // The fill's ids are remapped: the copied hole becomes the pasted hole at index 5, and the
    // uncopied target is dropped.
    EXPECT_EQ(pasted_fill.fill[0].ids, std::vector<std::uint64_t>{e.state().objects[5].id});
}

TEST(EditorPaste, IdsThatWouldWrapPasteNothing) {
    Editor e;
    const std::uint64_t a = e.add_rect({200, 200, 260, 240});
    const std::uint64_t b = e.add_rect({300, 200, 360, 240});
    e.state().selected_ids = {a, b};
    e.key('C', std::nullopt, true);
    // Leaves one free id, but two objects need two, so the paste is refused as a whole.
    e.state().last_id = std::numeric_limits<std::uint64_t>::max() - 1;
    e.key('V', std::nullopt, true);
    EXPECT_EQ(e.state().objects.size(), 2u);
    EXPECT_TRUE(e.state().undo.empty());
    EXPECT_EQ(e.state().last_id, std::numeric_limits<std::uint64_t>::max() - 1);
    // The refused paste still counts in paste_count, while nothing else changes.
    EXPECT_EQ(e.app.edit.paste_count, 1u);
    // One id is still free: a single object fits exactly.
    e.state().selected_ids = {a};
    e.key('C', std::nullopt, true);
    e.key('V', std::nullopt, true);
    EXPECT_EQ(e.state().objects.size(), 3u);
    // The single object takes the last possible id, max, without wrapping.
    EXPECT_EQ(e.state().objects.back().id, std::numeric_limits<std::uint64_t>::max());
}

TEST(EditorKeys, ArrowsMoveTheSelectionAsOneStepDeleteRemovesIt) {
    Editor e;
    const std::uint64_t rect = e.add_rect({200, 200, 260, 240});
    e.state().selected_ids = {rect};
    // With this flag the arrow key moves 10 px, and with the next flag 1 px. Each move is its own
    // undo step.
    e.key(kLeft, std::nullopt, false, true);
    EXPECT_EQ(bounds_of(e.state().objects[0]), (Box{190, 200, 250, 240}));
    e.key(kLeft, std::nullopt, false, false, true);
    EXPECT_EQ(bounds_of(e.state().objects[0]), (Box{189, 200, 249, 240}));
    EXPECT_EQ(e.state().undo.size(), 2u);
    e.app.status_message = "stale";
    // F2 clears the status message and leaves the objects alone.
    e.key(kF2);
    EXPECT_FALSE(e.app.status_message);
    EXPECT_EQ(e.state().objects.size(), 1u);
    e.key(kDelete);
    EXPECT_TRUE(e.state().objects.empty());
}

// Each Escape closes only the innermost open thing. The editor asks to exit only once picker,
// eyedropper, fill mode and region are all gone.
TEST(EditorKeys, EscapeBacksOutOfOneThingAtATime) {
    Editor e;
    e.key('S');  // opens the colour picker
    ASSERT_TRUE(e.app.edit.ui.picker);
    e.key(kEsc);
    EXPECT_FALSE(e.app.edit.ui.picker);
    EXPECT_FALSE(e.loop.exit_requested());
    e.key('I');
    ASSERT_TRUE(e.app.edit.ui.eyedropper);
    // Tool keys are ignored while the eyedropper is on, so the tool stays Arrow.
    e.key('R');  // ignored while the eyedropper is on
    EXPECT_EQ(e.state().tool, Tool::Arrow);
    e.key(kEsc);
    EXPECT_FALSE(e.app.edit.ui.eyedropper);
    e.key('G');
    e.key(kEsc);
    EXPECT_FALSE(e.app.edit.ui.fill_mode);
    EXPECT_FALSE(e.loop.exit_requested());
    e.key(kEsc);  // the region ends and selection mode comes back
    e.key(kEsc);
    EXPECT_TRUE(e.loop.exit_requested());
}

TEST(EditorKeys, PickerEnterTakesItsColour) {
    Editor e;
    e.app.edit.ui.custom_color = {0x12, 0x34, 0x56};
    e.key('S');
    ASSERT_TRUE(e.app.edit.ui.picker);
    // The picker opens on the custom colour, written as a hex string.
    EXPECT_EQ(e.app.edit.ui.picker->hex, "#123456");
    e.key(kEnter);
    EXPECT_FALSE(e.app.edit.ui.picker);
    // Enter applies the picker's colour as the current colour and marks the custom colour as set.
    EXPECT_EQ(e.state().current_color, (Rgb{0x12, 0x34, 0x56}));
    EXPECT_TRUE(e.app.edit.custom_color_set);
}

TEST(EditorTextBox, LettersTypeAndEscapeStoresTheText) {
    Editor e;
    e.key('T');
    e.drag({300, 300}, {300, 300});
    ASSERT_TRUE(e.app.edit.ui.text_editor);
    e.key('V', "v");
    e.key('V', "V", false, true);
    e.key('B', std::nullopt, true);                             // neither typed nor a shortcut
    // Text arriving without a key code is inserted whole.
    handle_key(e.app, std::nullopt, std::string("ë"), e.loop);  // a composed character comes whole
    EXPECT_EQ(e.app.edit.ui.text_editor->text, "vVë");
    EXPECT_EQ(e.state().tool, Tool::Text);
    e.key(kLeft, std::nullopt, false, true);
    // Caret and anchor count bytes. ë takes two bytes in UTF-8, so the text is 4 bytes long, and
    // one step left from 4 lands on 2, the start of ë.
    EXPECT_EQ(e.app.edit.ui.text_editor->caret, 2u);
    EXPECT_EQ(e.app.edit.ui.text_editor->anchor, 4u);
    e.key(39);  // Right collapses the selection to its end
    EXPECT_EQ(e.app.edit.ui.text_editor->caret, 4u);
    e.key(8);
    e.key(8);
    e.key(kEnter);
    // After the two key-8 presses and Enter the text is "v\n", so those presses removed the ë and
    // then the V.
    EXPECT_EQ(e.app.edit.ui.text_editor->text, "v\n");
    e.key(kEsc);
    EXPECT_FALSE(e.app.edit.ui.text_editor);
    ASSERT_EQ(e.state().objects.size(), 1u);
    EXPECT_EQ(std::get<Text>(e.state().objects[0].kind).text, "v\n");
    // Escape stores the text as a Text object and remembers its id in stored_text_id.
    EXPECT_EQ(e.app.edit.ui.stored_text_id, e.state().objects[0].id);
    EXPECT_FALSE(e.loop.exit_requested());
}

// A box of a document made where the fonts measure its text otherwise: clicking into it
// and out again, or pressing Escape, leaves it as it was and records no edit.
TEST(EditorTextBox, OpeningAndClosingABoxMadeElsewhereChangesNothing) {
    // Runs the same check once closing by Escape and once by a press outside the box.
    for (const bool by_escape : {true, false}) {
        SCOPED_TRACE(by_escape ? "Escape" : "a press elsewhere");
        Editor e;
        // The stored size is 2.25 wider than this engine measures, so any re-measuring on close
        // would change the object.
        const auto [w, h] = measure_text(*e.app.text_engine, "Annotation text", TextStyle::Annotation, 24);
        SceneObject box{
            .id = ++e.state().last_id,
            .kind = Text{LabelMode{LabelKind::Fit, 0}, "Annotation text", {200, 200}, 24, {w + 2.25, h}, std::nullopt},
            .color = {250, 240, 200}};
        e.state().objects.push_back(box);
        e.key('B');
        // A press inside the existing box opens that box for editing, not a new one.
        e.drag({230, 210}, {230, 210});
        ASSERT_TRUE(e.app.edit.ui.text_editor);
        ASSERT_EQ(e.app.edit.ui.text_editor->object_id, box.id);
        if (by_escape)
            e.key(kEsc);
        else
            e.drag({600, 450}, {600, 450});
        // A press elsewhere may open a new box, so only reopening this same box counts as a
        // failure.
        EXPECT_FALSE(e.app.edit.ui.text_editor && e.app.edit.ui.text_editor->object_id == box.id);
        ASSERT_FALSE(e.state().objects.empty());
        EXPECT_TRUE(objects_equal(e.state().objects[0], box));
        EXPECT_TRUE(e.state().undo.empty());
    }
}

TEST(EditorDimensionFields, InvalidValueKeepsTheEditEscapeDropsIt) {
    Editor e;
    EditorUiState& ui = e.app.edit.ui;
    close_text_editor(ui, *e.app.text_engine);
    ASSERT_TRUE(ui.dimension_fields);
    // The modified A selects the whole field text, which typing then replaces.
    e.key('A', std::nullopt, true);
    e.type("800+");
    e.key(kEnter);
    EXPECT_TRUE(ui.dimension_fields);
    // An invalid expression leaves the fields open with an error instead of applying.
    EXPECT_TRUE(ui.dimension_fields->error);
    e.key(kEsc);
    EXPECT_FALSE(ui.dimension_fields);
    // Escape drops the edit and keeps the region as it was.
    EXPECT_EQ(ui.region, (Box{100, 100, 700, 500}));

    close_text_editor(ui, *e.app.text_engine);
    e.key('A', std::nullopt, true);
    e.type("300+20");
    e.key(9);  // Tab selects the whole height text, which typing replaces
    e.type("200");
    e.key(kEnter);
    EXPECT_FALSE(ui.dimension_fields);
    // "300+20" sets the width to 320, so x runs 100 to 420. The height of 200 takes y from 100 to
    // 300.
    EXPECT_EQ(ui.region, (Box{100, 100, 420, 300}));
}

struct EraserStep {
    double from;
    int steps;
    double to;
};

TEST(EditorTools, EraserSizeMovesAlongItsLadder) {
    // Steps are 1 around 9 and 2 around 14. The size stays put at 128 going up and at 4 going
    // down.
    for (EraserStep c : {EraserStep{9, 1, 10}, {9, -1, 8}, {128, 1, 128}, {4, -1, 4}, {14, 1, 16}, {14, -1, 12}})
        EXPECT_EQ(step_eraser_size(c.from, c.steps), c.to) << c.from << " by " << c.steps;
}

TEST(EditorTools, WidthStepsChangeTheSelectionOrTheCurrentWidth) {
    Editor e;
    const std::uint64_t thin = e.add_rect({200, 200, 260, 240}, {}, 3);
    const std::uint64_t wide = e.add_rect({300, 200, 360, 240}, {}, 10);
    e.state().selected_ids = {wide, thin};
    // WidthUp takes 3 to 4 and 10 to 12 in one undo step, and shows the size badge.
    select_tool(e.app, make_action(ActionKind::WidthUp));
    EXPECT_EQ(e.state().objects[0].width, 4);
    EXPECT_EQ(e.state().objects[1].width, 12);
    EXPECT_EQ(e.state().current_width, 4);
    EXPECT_EQ(e.state().undo.size(), 1u);
    EXPECT_TRUE(e.app.edit.ui.size_badge);

    SceneObject blur{.id = ++e.state().last_id, .kind = Blur{0, 0, 50, 50}};
    e.state().objects.push_back(blur);
    e.state().selected_ids = {blur.id};
    // A selection of only a blur has no width to change, so nothing is recorded and the current
    // width stays the same.
    select_tool(e.app, make_action(ActionKind::WidthUp));
    EXPECT_EQ(e.state().undo.size(), 1u);
    EXPECT_EQ(e.state().current_width, 4);
}

TEST(EditorTools, ColourActionsFollowTheTextColourTarget) {
    Editor e;
    SceneObject box{.id = ++e.state().last_id,
                    .kind = Text{.label = LabelMode{}, .text = "hi", .at = {200, 200}},
                    .color = {1, 1, 1}};
    e.state().objects.push_back(box);
    e.state().selected_ids = {box.id};
    // With the text-colour target on, a colour key sets the selected text's ink and leaves its
    // color alone. The ink is also remembered as last_ink.
    select_tool(e.app, make_action(ActionKind::TextColorTarget));
    e.key('2');
    const SceneObject& text = e.state().objects[0];
    EXPECT_EQ(std::get<Text>(text.kind).ink, (Rgb{0xFA, 0xC0, 0x42}));
    EXPECT_EQ(text.color, (Rgb{1, 1, 1}));
    EXPECT_EQ(e.app.edit.ui.last_ink, (Rgb{0xFA, 0xC0, 0x42}));

    const std::uint64_t rect = e.add_rect({300, 300, 400, 400});
    e.state().selected_ids = {rect};
    // A non-text selection still takes the colour in its color field.
    e.key('2');
    EXPECT_EQ(e.state().objects.back().color, (Rgb{0xFA, 0xC0, 0x42}));
}

TEST(EditorTools, FillModeSurvivesColoursNotTools) {
    Editor e;
    e.key('G');
    EXPECT_TRUE(e.app.edit.ui.fill_mode);
    // Choosing a colour keeps fill mode on. Choosing a tool turns it off.
    e.key('3');
    EXPECT_TRUE(e.app.edit.ui.fill_mode);
    e.key('G');
    EXPECT_FALSE(e.app.edit.ui.fill_mode);
    e.key('G');
    e.key('R');
    EXPECT_FALSE(e.app.edit.ui.fill_mode);
    EXPECT_EQ(e.state().tool, Tool::Rectangle);
}

TEST(EditorTools, ChoosingAToolCancelsAHalfDrawnShape) {
    Editor e;
    e.key('R');
    handle_left_press(e.app, e.loop, 200, 200);
    // A shape being drawn already exists as an object during the gesture.
    handle_pointer_move(e.app, 300, 300);
    ASSERT_EQ(e.state().objects.size(), 1u);
    // Choosing another tool removes that unfinished shape and ends the gesture.
    e.key('E');
    EXPECT_TRUE(e.state().objects.empty());
    EXPECT_FALSE(e.state().gesture);
}

TEST(EditorPicker, OpensInsideTheCaptureAtTheMonitorScale) {
    // Capture at scale 2 with no region and the pointer at the far corner.
    Editor e(1920, 1080, 2.0);
    e.app.edit.ui.region.reset();
    e.app.edit.ui.pointer_x = 1920;
    e.app.edit.ui.pointer_y = 1080;
    select_tool(e.app, make_action(ActionKind::CustomColor));
    const ColorPicker& picker = *e.app.edit.ui.picker;
    EXPECT_EQ(picker.scale, 2);
    // The panel is pushed inside the capture so that its corner sits at 1920,1080. The origin
    // 1400,448 makes it 520 by 632 pixels.
    EXPECT_EQ(picker.origin, (Point{1400, 448}));
    EXPECT_EQ(picker.corner, (Point{1920, 1080}));
}

TEST(EditorPicker, ASmallCaptureIsDrawnAndHitWithOneScale) {
    // 200 × 250 is smaller than the panel: the ring the user sees must be the one pressed.
    Editor e(200, 250, 1.0);
    e.app.edit.ui.pointer_x = 0;
    e.app.edit.ui.pointer_y = 0;
    select_tool(e.app, make_action(ActionKind::CustomColor));
    const ColorPicker picker = *e.app.edit.ui.picker;
    // A panel larger than the capture is scaled below 1. Drawing and hit testing both use that one
    // scale.
    ASSERT_LT(picker.scale, 1.0);
    EXPECT_LE(picker.corner.x, 200);
    EXPECT_LE(picker.corner.y, 250);
    // A press on the drawn ring at the bottom (hue one quarter) picks that hue and keeps
    // the picker open.
    const double s = picker.scale;
    // The point 130, 235 in panel units, scaled by s, lies on the drawn ring at its bottom, where
    // the hue is one quarter.
    const Point ring{picker.origin.x + 130 * s, picker.origin.y + (144 + 91) * s};
    handle_left_press(e.app, e.loop, ring.x, ring.y);
    ASSERT_TRUE(e.app.edit.ui.picker);
    EXPECT_EQ(e.app.edit.ui.picker->drag, PickerDrag::Ring);
    EXPECT_NEAR(e.app.edit.ui.picker->hue, 0.25, 1e-6);
    handle_left_release(e.app, ring.x, ring.y);
    // A press outside the panel accepts the colour.
    e.app.edit.ui.picker->value = 1;
    e.app.edit.ui.picker->saturation = 1;
    // A press outside the panel closes it and applies the colour.
    handle_left_press(e.app, e.loop, 199, 249);
    EXPECT_FALSE(e.app.edit.ui.picker);
    // Hue one quarter at full saturation and value is half red, full green and no blue, giving 80
    // FF 00.
    EXPECT_EQ(e.state().current_color, (Rgb{0x80, 0xFF, 0x00}));
}

TEST(EditorPointer, PressesRouteToRegionFillAndDrawing) {
    Editor e;
    e.key('R');
    e.drag({200, 200}, {300, 260});
    ASSERT_EQ(e.state().objects.size(), 1u);
    EXPECT_EQ(e.state().undo.size(), 1u);

    // Fill mode: a press outside the region does nothing.
    e.key('G');
    // In fill mode a press outside the region records nothing. A press inside the rectangle
    // records a fill as a second undo step.
    e.drag({50, 50}, {50, 50});
    EXPECT_EQ(e.state().undo.size(), 1u);
    e.drag({250, 230}, {250, 230});
    EXPECT_EQ(e.state().undo.size(), 2u);
    // A right press returns false here, so it was not handled.
    EXPECT_FALSE(handle_right_press(e.app, 750, 550));

    // A region drag smaller than 2 px removes the region and stays in selection mode.
    e.key(kEsc);
    e.app.edit.ui.region.reset();
    e.app.edit.ui.selecting_region = true;
    // This drag is only 1 px wide, which is under 2 px, so the region is removed and selection
    // mode continues.
    e.drag({10, 10}, {11, 40});
    EXPECT_FALSE(e.app.edit.ui.region);
    EXPECT_TRUE(e.app.edit.ui.selecting_region);
    e.drag({10, 10}, {60, 40});
    EXPECT_EQ(e.app.edit.ui.region, (Box{10, 10, 60, 40}));
    EXPECT_FALSE(e.app.edit.ui.selecting_region);
}

TEST(EditorPointer, TextToolPressOutsideTheOpenBoxOnlyStoresIt) {
    Editor e;
    e.key('T');
    e.drag({200, 200}, {200, 200});
    e.type("abc");
    // The first press outside the open box only stores it. The next press opens a new box.
    e.drag({500, 400}, {500, 400});
    EXPECT_FALSE(e.app.edit.ui.text_editor);
    EXPECT_EQ(e.state().objects.size(), 1u);
    e.drag({500, 400}, {500, 400});
    EXPECT_TRUE(e.app.edit.ui.text_editor);
}

TEST(EditorCursor, FollowsWhatLiesUnderThePointer) {
    Editor e;
    EditorUiState& ui = e.app.edit.ui;
    TextEngine& engine = *e.app.text_engine;
    // Moves the pointer and returns the cursor the editor would show there.
    auto at = [&](double x, double y) {
        ui.pointer_x = x;
        ui.pointer_y = y;
        return editor_cursor(ui, engine);
    };
    const std::uint64_t rect = e.add_rect({200, 200, 300, 300});
    ui.state.tool = Tool::Select;
    // 250,200 lies on the rectangle's edge, which gives Move. 100,300 and 700,500 lie on the
    // region's edge and corner, giving resize shapes.
    EXPECT_EQ(at(250, 200).named, shell::NamedCursor::Move);
    EXPECT_EQ(at(600, 450).named, shell::NamedCursor::Default);
    EXPECT_EQ(at(100, 300).named, shell::NamedCursor::EwResize);
    EXPECT_EQ(at(700, 500).named, shell::NamedCursor::NwseResize);
    ui.state.selected_ids = {rect};
    // With the rectangle selected, its top-right corner gives the diagonal resize shape.
    EXPECT_EQ(at(300, 200).named, shell::NamedCursor::NeswResize);
    ui.state.tool = Tool::Rectangle;
    EXPECT_EQ(at(600, 450).named, shell::NamedCursor::Crosshair);
    ui.state.tool = Tool::Text;
    // The text tool returns Default together with the second field set.
    EXPECT_EQ(at(600, 450), (EditorCursor{shell::NamedCursor::Default, true}));
    ui.fill_mode = true;
    // Fill mode overrides the text tool's cursor, and an open picker overrides both.
    EXPECT_EQ(at(600, 450).named, shell::NamedCursor::Crosshair);
    ui.picker = ColorPicker{};
    EXPECT_EQ(at(600, 450).named, shell::NamedCursor::Default);
}

// A window that keeps the last cursor it was given.
class CursorWindow : public shell::Window {
public:
    // Each setter clears the other field, so after any call only the last cursor kind given is
    // held.
    std::optional<shell::NamedCursor> named;
    std::shared_ptr<shell::CustomCursor> custom;

    shell::WindowId id() const override { return 1; }
    shell::PhysicalSize inner_size() const override { return {800, 600}; }
    double scale_factor() const override { return 1.0; }
    std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
    void request_redraw() override {}
    void set_full_screen(std::optional<shell::FullScreen>) override {}
    void set_cursor(shell::NamedCursor cursor) override { named = cursor, custom.reset(); }
    void set_custom_cursor(const std::shared_ptr<shell::CustomCursor>& cursor) override {
        named.reset(), custom = cursor;
    }
};

TEST(EditorCursor, TheTextToolShowsTheCustomCursorOrTheTextShapeWithoutOne) {
    Editor e;
    auto owned = std::make_unique<CursorWindow>();
    CursorWindow& window = *owned;
    e.app.display.window = std::move(owned);
    e.key('T');
    handle_pointer_move(e.app, 600, 450);
    // With no custom cursor built, the text tool falls back to the Text shape.
    EXPECT_EQ(window.named, std::optional(shell::NamedCursor::Text)) << "none was built";
    e.app.display.cursor_images = std::make_shared<shell::CustomCursor>();
    handle_pointer_move(e.app, 610, 450);
    // Once cursor images exist, a pointer move hands that same shared cursor to the window.
    EXPECT_EQ(window.custom, e.app.display.cursor_images);
    e.key('R');
    handle_pointer_move(e.app, 600, 450);
    EXPECT_EQ(window.named, std::optional(shell::NamedCursor::Crosshair));
}

TEST(EditorFrame, SelectedObjectGetsItsFrameAndCornerSquares) {
    Editor e;
    const std::uint64_t rect = e.add_rect({200, 200, 300, 260});
    // Unselected, no selection colour appears near the rectangle's corner.
    EXPECT_FALSE(any_pixel(e.frame(), {190, 190, 196, 196}, 0x64AAFF));
    e.state().selected_ids = {rect};
    const Pixmap& frame = e.frame();
    // The corner square centred on 200,200 with half-side 4 covers 199,199.
    EXPECT_EQ(pixel(frame, 199, 199), 0x64AAFFu);                   // a corner square, half-side 4
    // The frame line lies 3 px above the top edge, at y 196 to 197.
    EXPECT_TRUE(any_pixel(frame, {250, 196, 250, 197}, 0x64AAFF));  // the frame, 3 px outside the box
    EXPECT_FALSE(any_pixel(frame, {240, 220, 260, 240}, 0x64AAFF));
}

TEST(EditorFrame, OpenTextBoxDrawsItsBoxTextAndCaretOverTheStoredObject) {
    Editor e;
    e.key('B');  // the text-box tool
    e.drag({300, 300}, {300, 300});
    ASSERT_TRUE(e.app.edit.ui.text_editor);
    e.type("MMMM");
    const TextField& box = *e.app.edit.ui.text_editor;
    const auto [w, h] = editor_text_size(*e.app.text_engine, box);
    const Pixmap& frame = e.frame();
    const Rgb c = box.color;
    const std::uint32_t box_color = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
    // The box's padding left of the text, and glyph pixels in another colour inside it.
    EXPECT_EQ(pixel(frame, box.origin.x - 0.2 * box.size, box.origin.y + h / 2), box_color);
    // Glyphs are accepted in white or in black, in whichever colour contrasts with the box.
    EXPECT_TRUE(any_pixel(frame, {box.origin.x, box.origin.y, box.origin.x + w, box.origin.y + h / 2}, 0xFFFFFF) ||
                any_pixel(frame, {box.origin.x, box.origin.y, box.origin.x + w, box.origin.y + h}, 0x000000));
}

TEST(EditorFrame, MarqueeAndEraserPreviewOutlineTheirObjects) {
    Editor e;
    e.add_rect({200, 200, 240, 240});
    e.state().tool = Tool::Select;
    handle_left_press(e.app, e.loop, 150, 150);
    handle_pointer_move(e.app, 400, 400);
    ASSERT_TRUE(e.state().gesture);
    const Pixmap& marquee = e.frame();
    // The marquee from 150 to 400 draws its right edge near x 400. The rectangle it covers gets a
    // dashed outline just above its top at 200.
    EXPECT_TRUE(any_pixel(marquee, {398, 150, 402, 400}, 0x64AAFF));  // the marquee's right edge
    EXPECT_TRUE(any_pixel(marquee, {190, 195, 250, 198}, 0x64AAFF));  // the dashed outline above the rectangle
    handle_left_release(e.app, 400, 400);

    e.state().selected_ids.clear();
    e.key('E');
    // Pressing on the rectangle's edge and moving shows its red erase preview. Release removes the
    // object, and the preview is gone.
    handle_left_press(e.app, e.loop, 200, 220);
    handle_pointer_move(e.app, 205, 220);
    ASSERT_TRUE(e.state().gesture);
    EXPECT_TRUE(any_pixel(e.frame(), {180, 180, 260, 260}, 0xEB4034));
    handle_left_release(e.app, 205, 220);
    EXPECT_TRUE(e.state().objects.empty());
    EXPECT_FALSE(any_pixel(e.frame(), {180, 180, 260, 260}, 0xEB4034));
}

TEST(EditorFrame, DimensionFieldsShowTheirTextAndSelection) {
    Editor e;
    close_text_editor(e.app.edit.ui, *e.app.text_engine);
    ASSERT_TRUE(e.app.edit.ui.dimension_fields);
    e.key('A', std::nullopt, true);
    // The first frame fills in the fields' rects, which the next lines read.
    e.frame();  // lays the fields out
    const Box field = e.app.edit.ui.dimension_fields->fields[0].rect;
    const Pixmap& frame = e.frame();
    // The whole text is selected: its highlight tints the field.
    bool tinted = false;
    for (double x = field.x0 + 1; x < field.x1 && !tinted; ++x) {
        const std::uint32_t p = pixel(frame, x, (field.y0 + field.y1) / 2);
        // A pixel counts as tinted when its blue byte exceeds its red byte by more than 40.
        tinted = (p & 0xFF) > ((p >> 16) & 0xFF) + 40;
    }
    EXPECT_TRUE(tinted);
}

// Keymaps compiled from the system's layouts, as the X server and compositors hand them over.
struct LayoutCase {
    // Layout string or strings, then the index of the group made active.
    const char* layout;
    std::uint32_t active_group;
    // An evdev key code; xkb numbers keys 8 higher.
    std::uint32_t evdev;
    // The Latin letter the fallback should return, or none.
    std::optional<std::uint32_t> letter;
    // What the key types with AltGr held; none: what it types alone.
    std::optional<xkb_keysym_t> with_altgr = std::nullopt;
};

TEST(LatinLetterFallback, OnlyLayoutsWithoutLatinLettersFindTheirLatinKey) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_TRUE(context);
    for (LayoutCase c :
         {LayoutCase{"us,ru", 1, KEY_C, XKB_KEY_c}, LayoutCase{"ru", 0, KEY_Z, XKB_KEY_z},
          LayoutCase{"gr", 0, KEY_S, XKB_KEY_s}, LayoutCase{"fr", 0, KEY_Q, std::nullopt},
          LayoutCase{"us,ru", 1, KEY_1, std::nullopt}, LayoutCase{"us,ru", 1, KEY_DOT, std::nullopt},
          // Letters of Latin layouts are no shortcuts: ę, µ and ä keep their own meaning.
          LayoutCase{"pl", 0, KEY_E, std::nullopt, XKB_KEY_eogonek},
          LayoutCase{"de", 0, KEY_M, std::nullopt, XKB_KEY_mu}, LayoutCase{"de", 0, KEY_APOSTROPHE, std::nullopt},
          LayoutCase{"ru,pl", 1, KEY_E, std::nullopt, XKB_KEY_eogonek}}) {
        // Only the layout is set. The other rule names are left null, so the library uses its
        // defaults.
        xkb_rule_names names{nullptr, nullptr, c.layout, nullptr, nullptr};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_TRUE(keymap) << c.layout;
        xkb_state* state = xkb_state_new(keymap);
        // The last argument locks the given group, making that layout active.
        xkb_state_update_mask(state, 0, 0, 0, 0, 0, c.active_group);
        // The keysym the key types in the active group, or the AltGr keysym the case gives.
        const xkb_keysym_t active = c.with_altgr.value_or(xkb_state_key_get_one_sym(state, c.evdev + 8));
        // Only layouts without Latin letters map a letter key to one. Digits, punctuation and keys
        // of Latin layouts, AltGr letters included, give none.
        EXPECT_EQ(shell::latin_letter_fallback(keymap, c.evdev + 8, c.active_group, active), c.letter)
            << c.layout << " key " << c.evdev;
        // Each case's state and keymap are released before the next is built, and the context once
        // after the loop.
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
}

}  // namespace editor_commands_test
}  // namespace qv
