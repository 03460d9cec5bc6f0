/*
 * Exercises the editor's text flow: starting or opening a text at a point, sizing a new box from a
 * creation drag, committing the open field into the scene and undo history, mapping points to text
 * indices, and wrapping. Each test builds a fresh EditorUiState through the shared fixture. It
 * adds text objects measured by the shared TextEngine, so their extents match what the editor
 * computes. It then drives start_text_at or open_text_object_at, edits the TextField and calls
 * commit_open_text. Expectations on objects, undo and selection are checked after the commit,
 * since that call writes the field back to app.state.
 */
#include "ui/text/text_box.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ui/editor_app_fixture.h"

#include "core/editor/gestures.h"
#include "core/editor/undo_history.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/text/text_layout.h"

namespace qv {
namespace {

// Every text test starts here: a 1920 × 1080 editor whose region Box covers the whole screen, with
// selecting_region set, so points such as {100, 100} fall inside it.
EditorUiState fresh_app() {
    EditorUiState app = test::editor_app(1920, 1080, 1, Box{0, 0, 1920, 1080});
    app.selecting_region = true;
    return app;
}

// Builds a text object directly, without measuring, so a test can give it an extent that differs
// from the measured one, as the 200 × 300 box does; the ink is left unset and the colour {1, 2, 3}
// is only a marker.
SceneObject text_object(std::uint64_t id, std::optional<LabelMode> label, std::string text, Point at, double size,
                        Extent extent) {
    SceneObject o;
    o.id = id;
    o.kind = Text{label, std::move(text), at, size, extent, std::nullopt};
    o.color = Rgb{1, 2, 3};
    return o;
}

// Adds a text object laid out as the editor lays it out.
std::uint64_t add_text(EditorUiState& app, std::optional<LabelMode> label, std::string text, Point at,
                       double size = 24) {
    // Measuring with the same engine, style and size as the editor makes the stored extent equal
    // to what a reopen computes; ReopeningWithoutAChangeChangesNothing relies on this before
    // adding its own offsets.
    const auto [w, h] = text_content_size(test::shared_engine(), text, label, TextStyle::Annotation, size, 0);
    const std::uint64_t id = *issue_object_id(app.state);
    app.state.objects.push_back(text_object(id, label, std::move(text), at, size, {w, h}));
    return id;
}

// at() and std::get throw on a bad index or a non-Text kind, so a wrong expectation becomes a
// reported test failure rather than undefined behaviour.
const Text& text_of(const EditorUiState& app, std::size_t i) { return std::get<Text>(app.state.objects.at(i).kind); }

TEST(TextBox, CreationDragSizesTheBox) {
    struct Case {
        Point release;
        std::optional<LabelMode> label;
        Point origin;
        double min_height;
    };
    // The numbers follow from a press at {100, 100}, size 24 and box insets of 0.4 × 24 = 9.6
    // across and 0.25 × 24 = 6 down. The origin is the box's top-left plus {9.6, 6}, and a 300 ×
    // 100 drag gives a wrap width of 300 − 2 × 9.6 = 280.8 and a minimum height of 100 − 2 × 6 =
    // 88. Dragged back to {60, 40}, the box is 40 × 60, giving 48 tall, while the expected width
    // is 24, the text size, not 40 − 19.2 = 20.8.
    const std::vector<Case> cases = {
        {{100, 100}, LabelMode{LabelKind::Fit, 0}, {109.6, 106}, 0},        // a click
        {{105.9, 104}, LabelMode{LabelKind::Fit, 0}, {109.6, 106}, 0},      // shorter than 6 × scale
        {{400, 200}, LabelMode{LabelKind::Wrap, 280.8}, {109.6, 106}, 88},  // 300 × 100 at size 24
        {{60, 40}, LabelMode{LabelKind::Wrap, 24}, {69.6, 46}, 48},         // narrow, dragged up-left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release.x);
        EditorUiState app = fresh_app();
        start_text_at(app, test::shared_engine(), {100, 100});
        // With nothing under the press, start_text_at opens a new field and records the drag that
        // will size it; both must exist before the release is simulated.
        ASSERT_TRUE(app.text_editor && app.text_box_drag);
        app.text_box_drag->current = c.release;
        size_text_box_from_drag(app);
        const TextField& f = *app.text_editor;
        ASSERT_TRUE(f.label);
        EXPECT_EQ(f.label->kind, c.label->kind);
        // Fit cases expect a wrap width of 0 whatever the case lists.
        EXPECT_NEAR(f.label->wrap_width, c.label->kind == LabelKind::Wrap ? c.label->wrap_width : 0, 1e-9);
        EXPECT_NEAR(f.origin.x, c.origin.x, 1e-9);
        EXPECT_NEAR(f.origin.y, c.origin.y, 1e-9);
        EXPECT_NEAR(f.min_height, c.min_height, 1e-9);
    }
}

TEST(TextBox, TextBoxToolEditsTheTextUnderACrossingOutline) {
    EditorUiState app = fresh_app();
    const std::uint64_t text_id = add_text(app, LabelMode{LabelKind::Fit, 0}, "Hello", {100, 100});
    // A line drawn later crosses the text: the topmost outline there is the line's.
    SceneObject line;
    line.id = *issue_object_id(app.state);
    line.kind = Arrow{std::nullopt, std::nullopt, {90, 112}, {300, 112}, {}, false, false};
    app.state.objects.push_back(line);

    // The press at {120, 112} lies on both the text and the arrow along y = 112, yet the text-box
    // tool opens the text, with no creation drag.
    start_text_at(app, test::shared_engine(), {120, 112});
    ASSERT_TRUE(app.text_editor);
    EXPECT_EQ(app.text_editor->object_id, text_id);
    EXPECT_FALSE(app.text_box_drag);
    EXPECT_FALSE(app.new_text_label_mode);  // plain

    // The text tool keeps the old rule: the topmost object decides.
    EditorUiState other = fresh_app();
    add_text(other, std::nullopt, "Hello", {100, 100});
    other.state.objects.push_back(line);
    // The text tool opens a new, unattached field instead, because the arrow is the topmost object
    // at that point.
    open_text_object_at(other, test::shared_engine(), {120, 112});
    ASSERT_TRUE(other.text_editor);
    EXPECT_FALSE(other.text_editor->object_id);
}

TEST(TextBox, StoringNewTexts) {
    TextEngine& engine = test::shared_engine();
    {  // a new box with no text is stored
        EditorUiState app = fresh_app();
        // Committing right after start_text_at, with nothing typed, still stores the box: one
        // object and one undo step, selected and recorded as stored_text_id 1, the first id
        // issued.
        start_text_at(app, engine, {10, 10});
        commit_open_text(app, engine);
        ASSERT_EQ(app.state.objects.size(), 1u);
        EXPECT_EQ(app.state.undo.size(), 1u);
        EXPECT_EQ(app.state.selected_ids, std::vector<std::uint64_t>{1});
        EXPECT_EQ(app.stored_text_id, 1u);
    }
    {  // a new plain text of spaces is dropped without an undo step
        EditorUiState app = fresh_app();
        // With no label mode, open_text_object_at starts a plain text rather than a box.
        app.new_text_label_mode.reset();
        open_text_object_at(app, engine, {10, 10});
        replace_selection(*app.text_editor, "   ");
        commit_open_text(app, engine);
        EXPECT_TRUE(app.state.objects.empty());
        EXPECT_TRUE(app.state.undo.empty());
        EXPECT_FALSE(app.text_editor);
    }
    {  // a fitted box shorter than its size is size wide
        EditorUiState app = fresh_app();
        start_text_at(app, engine, {10, 10});
        replace_selection(*app.text_editor, "i");
        commit_open_text(app, engine);
        // "i" measures narrower than 24, and the stored extent is raised to the size, 24; the
        // object's width field copies state.current_width.
        EXPECT_EQ(text_of(app, 0).extent.width, 24.0);
        EXPECT_EQ(app.state.objects[0].width, app.state.current_width);
    }
    {  // no id left to issue: nothing is stored, nothing breaks
        EditorUiState app = fresh_app();
        // At the largest last_id no further id can be issued, and the commit drops the text
        // instead of storing an object.
        app.state.last_id = std::numeric_limits<std::uint64_t>::max();
        start_text_at(app, engine, {10, 10});
        replace_selection(*app.text_editor, "x");
        commit_open_text(app, engine);
        EXPECT_TRUE(app.state.objects.empty());
        EXPECT_TRUE(app.state.undo.empty());
    }
    {  // an invalid size stores nothing
        EditorUiState app = fresh_app();
        start_text_at(app, engine, {10, 10});
        replace_selection(*app.text_editor, "x");
        // The commit treats 400 as an invalid size and stores nothing.
        app.text_editor->size = 400;
        commit_open_text(app, engine);
        EXPECT_TRUE(app.state.objects.empty());
    }
}

TEST(TextBox, ReopeningWithoutAChangeChangesNothing) {
    TextEngine& engine = test::shared_engine();
    struct Case {
        std::optional<LabelMode> label;
        std::string text;
        double size;             // 20.1 has no exact single-precision value
        Extent elsewhere{0, 0};  // how much the stored extent differs from this machine's measure
    };
    // Each case is stored as add_text measures it, then its extent is offset by elsewhere.
    // Reopening and committing the untouched text must leave the object exactly as it was and add
    // no undo step, even when the stored extent no longer matches this engine's measure, and even
    // for empty text.
    const std::vector<Case> cases = {
        {std::nullopt, "plain text", 20.1},
        {LabelMode{LabelKind::Fit, 0}, "fitted\nbox", 20.1},
        {LabelMode{LabelKind::Fit, 0}, "i", 24},
        {LabelMode{LabelKind::Wrap, 90}, "a wrapped box of several words", 20.1},
        {LabelMode{LabelKind::Fit, 0}, "", 24},
        // Documents made on another machine, whose fonts measured the text differently.
        {LabelMode{LabelKind::Fit, 0}, "Annotation text", 24, {2.25, 0}},
        {LabelMode{LabelKind::Fit, 0}, "Annotation text", 24, {-3.5, -1}},
        {LabelMode{LabelKind::Wrap, 90}, "a wrapped box of several words", 24, {7, -10}},
        {std::nullopt, "plain text", 24, {1.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EditorUiState app = fresh_app();
        const std::uint64_t id = add_text(app, c.label, c.text, {50, 60}, c.size);
        Extent& extent = std::get<Text>(app.state.objects[0].kind).extent;
        extent = {extent.width + c.elsewhere.width, extent.height + c.elsewhere.height};
        const SceneObject before = app.state.objects[0];
        // {52, 62} lies just inside the text placed at {50, 60}.
        open_text_object_at(app, engine, {52, 62});
        ASSERT_TRUE(app.text_editor);
        ASSERT_EQ(app.text_editor->object_id, id);
        commit_open_text(app, engine);
        EXPECT_TRUE(objects_equal(app.state.objects[0], before));
        EXPECT_TRUE(app.state.undo.empty());
        EXPECT_EQ(app.state.selected_ids, std::vector<std::uint64_t>{id});
    }
}

TEST(TextBox, EditingAnExistingText) {
    TextEngine& engine = test::shared_engine();
    {  // emptying a plain text removes it in one undo step
        EditorUiState app = fresh_app();
        const std::uint64_t id = add_text(app, std::nullopt, "gone", {50, 60});
        open_text_object_at(app, engine, {55, 65});
        TextField& f = *app.text_editor;
        // Selecting all of "gone" and typing a space leaves only whitespace, which makes the
        // commit delete a plain text.
        f.anchor = 0;
        f.caret = f.text.size();
        replace_selection(f, " ");
        commit_open_text(app, engine);
        EXPECT_TRUE(app.state.objects.empty());
        EXPECT_TRUE(app.state.selected_ids.empty());
        EXPECT_FALSE(app.stored_text_id);
        ASSERT_EQ(app.state.undo.size(), 1u);
        // The one undo step brings the object back under its old id with its old text.
        apply_undo(app.state);
        ASSERT_EQ(app.state.objects.size(), 1u);
        EXPECT_EQ(app.state.objects[0].id, id);
        EXPECT_EQ(text_of(app, 0).text, "gone");
    }
    {  // emptying a box keeps it, blank
        EditorUiState app = fresh_app();
        add_text(app, LabelMode{LabelKind::Fit, 0}, "box", {50, 60});
        open_text_object_at(app, engine, {55, 65});
        TextField& f = *app.text_editor;
        f.anchor = 0;
        f.caret = f.text.size();
        replace_selection(f, "");
        commit_open_text(app, engine);
        ASSERT_EQ(app.state.objects.size(), 1u);
        EXPECT_EQ(text_of(app, 0).text, "");
        EXPECT_EQ(app.state.undo.size(), 1u);
    }
    {  // a box keeps at least its old height; colour and ink follow the field
        EditorUiState app = fresh_app();
        app.state.objects.push_back(
            text_object(*issue_object_id(app.state), LabelMode{LabelKind::Fit, 0}, "tall", {50, 60}, 24, {200, 300}));
        open_text_object_at(app, engine, {55, 65});
        replace_selection(*app.text_editor, "er");
        app.text_editor->ink = Rgb{9, 9, 9};
        app.text_editor->color = Rgb{7, 7, 7};
        commit_open_text(app, engine);
        const Text& t = text_of(app, 0);
        EXPECT_EQ(t.extent.height, 300.0);
        EXPECT_EQ(t.ink, (Rgb{9, 9, 9}));
        EXPECT_EQ(app.state.objects[0].color, (Rgb{7, 7, 7}));
    }
    {  // the object went away while its text was open
        EditorUiState app = fresh_app();
        const std::uint64_t id = add_text(app, std::nullopt, "text", {50, 60});
        open_text_object_at(app, engine, {55, 65});
        // The scene is cleared while the field is open; the commit must neither bring the object
        // back nor select it or keep its id as stored.
        app.state.objects.clear();
        app.state.selected_ids.clear();
        replace_selection(*app.text_editor, "more");
        commit_open_text(app, engine);
        EXPECT_TRUE(app.state.objects.empty());
        EXPECT_TRUE(app.state.selected_ids.empty());
        EXPECT_NE(app.stored_text_id, id);
    }
}

TEST(TextBox, IndexMappingAndInsideMargins) {
    TextEngine& engine = test::shared_engine();
    TextField f;
    f.text = "iiii\nWWWWWWWW";
    f.label = LabelMode{LabelKind::Fit, 0};
    f.origin = {100, 100};
    f.size = 24;
    // cw is the field's width, set by the eight-W line; the shorter line of i's is centred within
    // it.
    const auto [cw, ch] = editor_text_size(engine, f);
    const double w0 = measure_text(engine, "iiii", TextStyle::Annotation, 24).first;
    const double lh = field_line_height(engine, TextStyle::Annotation, 24);
    // offset is the gap before the centred first line; requiring more than 10 keeps the points
    // below clearly apart from the box's left edge.
    const double offset = (cw - w0) / 2;
    ASSERT_GT(offset, 10);
    EXPECT_EQ(editor_index_at(engine, f, {100 + offset, 100 + lh / 2}).index, 0u);  // a centred line's start
    // Three pixels past the end of "iiii" maps to index 4, that line's end before the line feed,
    // not into the next line.
    EXPECT_EQ(editor_index_at(engine, f, {100 + offset + w0 + 3, 100 + lh / 2}).index, 4u);
    // Half a line lower, at the left edge, is the second line's start, index 5, just after the
    // line feed at 4.
    EXPECT_EQ(editor_index_at(engine, f, {100, 100 + lh * 1.5}).index, 5u);
    // Points past the last line clamp to the text's end, 13, and points far above clamp to 0.
    EXPECT_EQ(editor_index_at(engine, f, {100 + cw + 50, 100 + lh * 9}).index, f.text.size());  // below: last line
    EXPECT_EQ(editor_index_at(engine, f, {100, 100 - lh * 9}).index, 0u);

    // Margins: 4 pixels plus 0.4 × size across and 0.25 × size down for a box, 4 for plain text.
    struct Margin {
        std::optional<LabelMode> label;
        double dx;
        bool inside;
    };
    // At size 24 a box's side margin is 4 + 0.4 × 24 = 13.6 pixels, so −13.6 is inside and −14.6
    // outside; plain text allows only 4.
    const std::vector<Margin> margins = {
        {std::nullopt, -4, true},
        {std::nullopt, -5, false},
        {LabelMode{LabelKind::Fit, 0}, -4 - 9.6, true},
        {LabelMode{LabelKind::Fit, 0}, -5 - 9.6, false},
    };
    for (const Margin& m : margins) {
        TextField g = f;
        g.label = m.label;
        EXPECT_EQ(editor_index_at(engine, g, {100 + m.dx, 100 + lh / 2}).inside, m.inside) << m.dx;
    }
    // below is the field's bottom, at least one line tall; a box's vertical margin is 4 + 0.25 ×
    // 24 = 10, so 10 below is inside and 11 below is outside.
    const double below = 100 + std::max(ch, lh);
    EXPECT_TRUE(editor_index_at(engine, f, {110, below + 4 + 6}).inside);
    EXPECT_FALSE(editor_index_at(engine, f, {110, below + 5 + 6}).inside);

    // A turned box maps points through its rotation: the top-left corner of a half-turned
    // text lies at its bottom-right on screen.
    TextField turned = f;
    turned.text = "WWWW";
    // An angle of π, a half turn, puts the field's start at the bottom-right on screen and its end
    // at the top-left.
    turned.angle = 3.141592653589793;
    const auto [tw, th] = editor_text_size(engine, turned);
    EXPECT_EQ(editor_index_at(engine, turned, {100 + tw - 1, 100 + th - 1}).index, 0u);
    EXPECT_EQ(editor_index_at(engine, turned, {101, 101}).index, 4u);
}

TEST(TextBox, PressInTheOpenBoxMovesTheCaretAndStartsSelecting) {
    TextEngine& engine = test::shared_engine();
    EditorUiState app = fresh_app();
    // With no field open, the press is not handled.
    EXPECT_FALSE(press_in_text_editor(app, engine, {0, 0}, false));
    add_text(app, std::nullopt, "abcdef", {100, 100});
    open_text_object_at(app, engine, {100, 110});
    TextField& f = *app.text_editor;
    EXPECT_EQ(f.caret, 0u);
    const double end_x = 100 + measure_text(engine, "abcdef", TextStyle::Annotation, 24).first;
    // A shift-press at the measured end of "abcdef" moves the caret to 6, keeps the anchor, and
    // starts a drag selection.
    EXPECT_TRUE(press_in_text_editor(app, engine, {end_x, 110}, true));
    EXPECT_EQ(f.caret, 6u);
    EXPECT_EQ(f.anchor, 0u);  // Shift extends
    EXPECT_TRUE(f.selecting);
    // 200 pixels past the end is beyond plain text's margin of 4, so the press is not handled.
    EXPECT_FALSE(press_in_text_editor(app, engine, {end_x + 200, 110}, false));
}

TEST(TextBox, WrappedLinesKeepTheirTrailingSpaces) {
    TextEngine& engine = test::shared_engine();
    TextField f;
    // In byte offsets, the first paragraph spans 0 to 22, line feeds sit at 22 and 26, the spaces
    // fill 23 to 26 and "z" is at 27.
    f.text = "alpha beta gamma delta\n   \nz";
    f.label = LabelMode{LabelKind::Wrap, 90};
    f.size = 24;
    const std::vector<VisualLine> lines = editor_text_lines(engine, f);
    ASSERT_GE(lines.size(), 5u);
    // The pieces of the first paragraph follow one another without a gap.
    std::size_t at = 0;
    std::size_t i = 0;
    // Each soft-wrapped piece of the first paragraph must start where the previous one ended and
    // end with its space.
    for (; lines[i].end < 22; ++i) {
        EXPECT_EQ(lines[i].start, at);
        EXPECT_EQ(f.text[lines[i].end - 1], ' ');
        at = lines[i].end;
    }
    EXPECT_EQ(lines[i], (VisualLine{at, 22}));
    EXPECT_EQ(lines[i + 1], (VisualLine{23, 26}));  // a line of spaces keeps them all
    EXPECT_EQ(lines[i + 2], (VisualLine{27, 28}));
    const auto [w, h] = editor_text_size(engine, f);
    // A wrapped field is as wide as its wrap width, 90, and as tall as its line count times the
    // line height.
    EXPECT_EQ(w, 90);
    EXPECT_EQ(h, lines.size() * field_line_height(engine, TextStyle::Annotation, 24));
}

TEST(TextBox, ResizeRewrapsSelectedWrappedBoxes) {
    TextEngine& engine = test::shared_engine();
    EditorUiState app = fresh_app();
    const std::uint64_t id =
        add_text(app, LabelMode{LabelKind::Wrap, 400}, "some words that wrap when narrow", {10, 10});
    const double tall = text_of(app, 0).extent.height;
    app.state.selected_ids = {id};
    std::get<Text>(app.state.objects[0].kind).label->wrap_width = 60;
    // The wrap width is now 60, but with no gesture running the extent keeps its height.
    rewrap_text_editor(app, engine);  // no resize gesture: nothing
    EXPECT_EQ(text_of(app, 0).extent.height, tall);

    // Only a running Resize gesture makes rewrap_text_editor re-measure the selected wrapped box;
    // the gesture's other fields keep their defaults.
    app.state.gesture = Gesture{};
    app.state.gesture->kind = gesture::Resize{};
    rewrap_text_editor(app, engine);
    EXPECT_EQ(text_of(app, 0).extent.width, 60);
    EXPECT_GT(text_of(app, 0).extent.height, tall);
    const double taller = text_of(app, 0).extent.height;
    std::get<Text>(app.state.objects[0].kind).label->wrap_width = 400;
    rewrap_text_editor(app, engine);  // widening again never loses height
    EXPECT_EQ(text_of(app, 0).extent.height, taller);
}

TEST(TextBox, LongLinesMapPointsAsMeasuringEveryPrefixDoes) {
    TextEngine& engine = test::shared_engine();
    const std::vector<std::string> lines = {
        "AVAWAYTo. Ta office affine fjord \xc3\xa9t\xc3\xa9 WAVE yTy LT AT VA 12\xe2\x81\x84"
        "34 and more words here",
        "\xd8\xa7\xd9\x84\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xb9\xd9\x84\xd9\x8a\xd9\x83\xd9\x85 "
        "\xd8\xa7\xd9\x84\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xb9\xd9\x84\xd9\x8a\xd9\x83\xd9\x85",
    };
    for (std::string text : lines) {
        while (text.size() <= 64) text += " " + text;  // long enough to take the estimated path
        const VisualLine shown{0, text.size()};
        const double full = measure_text(engine, text, TextStyle::Annotation, 20).first;
        // x runs from 10 pixels before the start to 10 past the end in steps of 3.7, so points
        // outside the line are checked too.
        for (double x = -10; x <= full + 10; x += 3.7) {
            // The expected answer comes by brute force: measure every prefix ending at a character
            // boundary and keep the one whose width is nearest x, starting from boundary 0 at
            // width 0; a tie keeps the earlier boundary because the comparison is strict.
            std::size_t expected = 0;
            double best = std::abs(x);
            for (std::size_t b = 0; b < text.size();) {
                b = next_char_boundary(text, b);
                const double d = std::abs(
                    measure_text(engine, std::string_view(text).substr(0, b), TextStyle::Annotation, 20).first - x);
                if (d < best) best = d, expected = b;
            }
            // nearest_boundary over the whole line {0, size} must match that search exactly.
            EXPECT_EQ(nearest_boundary(engine, text, shown, x, TextStyle::Annotation, 20), expected) << x;
        }
    }
}

}  // namespace
}  // namespace qv
