// The editor never holds more than it opens again: a pen stroke stops taking points where
// the document reaches the drawing limits, a text box takes only what the other texts leave
// it, an edit that would carry the document past the drawing limits (strokes, blur regions,
// texts) or the format's (objects) is not made, and what is saved reopens.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/blur/blur_cache.h"
#include "core/blur/blur_job.h"
#include "core/document/drawing_limits.h"
#include "core/editor/undo_history.h"
#include "core/quorv/scene.h"
#include "core/quorv/scene_values.h"
#include "linux/editor/editor_fixture.h"
#include "linux/files/files_test_support.h"
#include "linux/launcher/open_document.h"
#include "text/current_language.h"
#include "ui/document/editable_document.h"

namespace qv {
namespace editor_drawing_limits_test {

using namespace test;

// The editable image of what the editor shows, saved and opened again as the command line
// opens it.
Result<DocumentToOpen> saved_and_reopened(Editor& editor) {
    const CaptureEdit& edit = editor.app.edit;
    const DocumentSource source{.capture = edit.image,
                                .selection = edit.ui.region,
                                .objects = edit.ui.state.objects,
                                .background = edit.ui.state.background,
                                .last_id = edit.ui.state.last_id,
                                .monitors = edit.ui.monitors};
    Result<std::vector<std::uint8_t>> bytes = write_editable_document(*editor.app.text_engine, source);
    if (!bytes) return fail(bytes.error());
    TempFolder folder;
    write_text(folder / "drawn.quorv", std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return load_document(folder / "drawn.quorv");
}

TEST(EditorStrokeLimits, APenStrokeStopsAtTheLimitsAndItsDocumentReopens) {
    set_current_language(Language::English);
    Editor editor;
    editor.key('P', "p");
    ASSERT_EQ(editor.state().tool, Tool::Pen);
    // Up and down the region, 380 pixels a move: far more than the length allowed.
    const int moves = 2 * int(max_stroke_length / 380);
    handle_left_press(editor.app, editor.loop, 110, 110);
    for (int i = 1; i <= moves; ++i) handle_pointer_move(editor.app, 110 + i * 0.1, i % 2 ? 490 : 110);
    handle_left_release(editor.app, 110 + moves * 0.1, 110);

    ASSERT_EQ(editor.state().objects.size(), 1u);
    const Stroke drawn = std::get<Stroke>(editor.state().objects[0].kind);
    const StrokeTally tally = stroke_tally(editor.state().objects);
    EXPECT_TRUE(tally.within_limits());
    EXPECT_LT(drawn.points.size(), std::size_t(moves) * 3 / 4) << "the stroke went on past the limit";
    EXPECT_GT(tally.length, max_stroke_length - 380) << "the stroke stopped before the limit";
    EXPECT_EQ(editor.state().undo.size(), 1u);

    // Another copy of it would carry the document past the limits: the paste is not made.
    editor.state().selected_ids = {editor.state().objects[0].id};
    editor.key('C', std::nullopt, true);
    editor.key('V', std::nullopt, true);
    EXPECT_EQ(editor.state().objects.size(), 1u);
    EXPECT_EQ(editor.state().undo.size(), 1u);
    EXPECT_TRUE(std::all_of(editor.state().selected_ids.begin(), editor.state().selected_ids.end(),
                            [&](std::uint64_t id) { return id == editor.state().objects[0].id; }));

    // Nor does a new stroke go on where there is no length left.
    editor.key('P', "p");
    editor.drag({300, 300}, {600, 450});
    EXPECT_EQ(editor.state().objects.size(), 1u);

    const Result<DocumentToOpen> reopened = saved_and_reopened(editor);
    ASSERT_TRUE(reopened) << reopened.error().display();
    ASSERT_EQ(reopened->scene.objects.size(), 1u);
    EXPECT_EQ(std::get<Stroke>(reopened->scene.objects[0].kind).points, drawn.points);
}

// A stroke of as many points as the document may hold, drawn a pixel at a time.
TEST(EditorStrokeLimits, APenStrokeTakesNoMorePointsThanTheDocumentHolds) {
    Editor editor;
    editor.state().tool = Tool::Highlighter;
    handle_left_press(editor.app, editor.loop, 200, 200);
    // Round and round a square of 4 × 100 pixels, a pixel a move.
    const auto at = [](std::uint64_t i) {
        const double side = double(i / 100 % 4), step = double(i % 100);
        const double x[] = {step, 100, 100 - step, 0}, y[] = {0, step, 100, 100 - step};
        return Point{200 + x[int(side)], 200 + y[int(side)]};
    };
    for (std::uint64_t i = 1; i <= max_stroke_points + 100; ++i) handle_pointer_move(editor.app, at(i).x, at(i).y);
    handle_left_release(editor.app, 200, 200);
    ASSERT_EQ(editor.state().objects.size(), 1u);
    EXPECT_EQ(std::get<Stroke>(editor.state().objects[0].kind).points.size(), max_stroke_points);

    // A document full of points takes no new stroke at all.
    editor.drag({400, 400}, {450, 450});
    EXPECT_EQ(editor.state().objects.size(), 1u);
    const Result<DocumentToOpen> reopened = saved_and_reopened(editor);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(stroke_tally(reopened->scene.objects).points, max_stroke_points);
}

std::uint64_t blurred_pixels(const std::vector<SceneObject>& objects, std::uint32_t w, std::uint32_t h) {
    return shown_blur_jobs(collect_blur_jobs(objects, w, h), w, h).pixels;
}

std::size_t blur_count(const std::vector<SceneObject>& objects) {
    return std::size_t(std::count_if(objects.begin(), objects.end(),
                                     [](const SceneObject& o) { return std::holds_alternative<Blur>(o.kind); }));
}

TEST(EditorDrawingLimits, BlurRegionsDrawnPastedOrMovedStopAtTheLimit) {
    const std::uint32_t w = 2048, h = 1024;
    Editor editor(w, h);
    editor.key('X');
    ASSERT_EQ(editor.state().tool, Tool::Blur);
    // Low on the capture, a region hidden whole by the one drawn over it.
    editor.drag({0, 400}, {w, 1000});
    editor.drag({0, 380}, {w, 1020});
    // Above them, stairs of regions each starting a little right of the one below, so that
    // every one shows, until the editor blurs no more.
    for (int k = 0; k < 120; ++k) editor.drag({4.0 + 8 * k, 2}, {w - 2.0, 200});
    const std::size_t drawn = blur_count(editor.state().objects);
    const std::uint64_t stair = std::uint64_t{w} * 200;
    EXPECT_LT(drawn, 122u) << "no region was refused";
    EXPECT_LE(blurred_pixels(editor.state().objects, w, h), max_shown_blur_pixels);
    EXPECT_GT(blurred_pixels(editor.state().objects, w, h), max_shown_blur_pixels - stair)
        << "the regions stopped before the limit";
    EXPECT_EQ(editor.state().undo.size(), drawn);
    EXPECT_EQ(drawing_limit_exceeded(editor.state().objects, w, h), std::nullopt);

    // A copy of the widest stair, pasted beside it, would show too: the paste is not made.
    editor.state().tool = Tool::Select;
    editor.state().selected_ids = {editor.state().objects[2].id};
    editor.key('C', std::nullopt, true);
    editor.key('V', std::nullopt, true);
    EXPECT_EQ(blur_count(editor.state().objects), drawn);
    EXPECT_EQ(editor.state().undo.size(), drawn);

    // The region over the hidden one, moved down, would uncover it: the move is not made.
    const std::vector<SceneObject> before = editor.state().objects;
    editor.drag({1000, 700}, {1000, 1000});
    EXPECT_EQ(editor.state().objects, before);
    EXPECT_EQ(editor.state().undo.size(), drawn);
    // Moved a little, it still hides the other, and moves.
    editor.drag({1000, 700}, {1000, 710});
    EXPECT_NE(editor.state().objects, before);
    EXPECT_EQ(editor.state().undo.size(), drawn + 1);
    EXPECT_EQ(drawing_limit_exceeded(editor.state().objects, w, h), std::nullopt);
}

// Texts of 512 lines of 1 KiB, no line like another: 512 KiB each that the editor shapes.
std::vector<SceneObject> texts_of_lines(std::uint64_t count) {
    std::vector<SceneObject> texts;
    for (std::uint64_t id = 1; id <= count; ++id) {
        std::string body;
        for (int line = 0; line < 512; ++line) {
            std::string number = std::to_string(id) + "." + std::to_string(line) + " ";
            body += number + std::string(1024 - number.size(), 'w') + (line < 511 ? "\n" : "");
        }
        texts.push_back(SceneObject{.id = id, .kind = Text{.text = std::move(body), .at = {20, 20}, .size = 12}});
    }
    return texts;
}

TEST(EditorDrawingLimits, TextsTakeWhatTheOtherTextsLeaveThem) {
    Editor editor;
    // Seven of the eight MiB the editor shapes.
    editor.state().objects = texts_of_lines(14);
    editor.state().last_id = 14;
    ASSERT_EQ(shaped_text_bytes(editor.state().objects), max_shaped_text_bytes / 8 * 7);

    // A megabyte given to a new text box at once, as a paste gives it: what fits goes in.
    std::string long_text;
    for (int i = 0; long_text.size() < text_max_bytes; ++i) long_text += "line " + std::to_string(i) + "\n";
    long_text.resize(text_max_bytes);
    editor.key('T');
    editor.drag({200, 200}, {200, 200});
    ASSERT_TRUE(editor.app.edit.ui.text_editor);
    editor.key(std::nullopt, long_text);
    const std::string kept = editor.app.edit.ui.text_editor->text;
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), long_text.size());
    EXPECT_EQ(long_text.substr(0, kept.size()), kept);
    // Typed on, it takes nothing more.
    editor.type("more");
    EXPECT_EQ(editor.app.edit.ui.text_editor->text, kept);
    editor.key(kEsc);
    ASSERT_EQ(editor.state().objects.size(), 15u);
    EXPECT_EQ(std::get<Text>(editor.state().objects.back().kind).text, kept);
    EXPECT_EQ(drawing_limit_exceeded(editor.state().objects, 800, 600), std::nullopt);
    // However it is laid out, each of its lines shaped three times, it stays within them.
    SceneObject& made = editor.state().objects.back();
    made.kind = Text{.label = LabelMode{LabelKind::Wrap, 100}, .text = kept, .size = 20};
    EXPECT_EQ(drawing_limit_exceeded(editor.state().objects, 800, 600), std::nullopt);

    // With the texts at the limit, a new text takes nothing and no empty text is made.
    editor.state().objects = texts_of_lines(16);
    editor.state().last_id = 16;
    ASSERT_EQ(shaped_text_bytes(editor.state().objects), max_shaped_text_bytes);
    editor.drag({600, 500}, {600, 500});
    ASSERT_TRUE(editor.app.edit.ui.text_editor);
    editor.type("x");
    EXPECT_EQ(editor.app.edit.ui.text_editor->text, "");
    editor.key(kEsc);
    EXPECT_EQ(editor.state().objects.size(), 16u);
}

// Nor does the editor hold more objects than the format does: the editable image of what it
// shows is saved and opens again.
TEST(EditorDrawingLimits, NoEditCarriesTheDocumentPastWhatTheFormatHolds) {
    Editor editor;
    for (std::uint64_t k = 1; k < max_scene_objects; ++k) {
        const double x = 100 + double(k % 500), y = 100 + double(k / 500 % 390);
        editor.add_rect({x, y, x + 4, y + 4});
    }
    editor.state().selected_ids = {1, 2};
    editor.key('C', std::nullopt, true);
    editor.key('V', std::nullopt, true);
    EXPECT_EQ(editor.state().objects.size(), max_scene_objects - 1) << "two more were pasted";
    EXPECT_TRUE(editor.state().undo.empty());

    editor.state().selected_ids = {1};
    editor.key('C', std::nullopt, true);
    editor.key('V', std::nullopt, true);
    EXPECT_EQ(editor.state().objects.size(), max_scene_objects) << "one more, to the limit, was not pasted";
    editor.key('R');
    editor.drag({300, 300}, {400, 400});
    EXPECT_EQ(editor.state().objects.size(), max_scene_objects) << "a rectangle was drawn past the limit";
    EXPECT_EQ(editor.state().undo.size(), 1u);

    const Result<DocumentToOpen> reopened = saved_and_reopened(editor);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->scene.objects.size(), max_scene_objects);

    // Nor more elements: a background listing all but three of them, and a filled
    // rectangle, take one more copy of the rectangle and no second.
    editor.state().objects = {SceneObject{.id = 1, .kind = Rectangle{{200, 200, 240, 240}}, .fill = {FillEntry{}}}};
    editor.state().background = {FillEntry{.ids = std::vector<std::uint64_t>(scene_element_limit - 3, 1)}};
    editor.state().selected_ids = {1};
    editor.key('C', std::nullopt, true);
    editor.key('V', std::nullopt, true);
    EXPECT_EQ(editor.state().objects.size(), 2u);
    editor.key('V', std::nullopt, true);
    EXPECT_EQ(editor.state().objects.size(), 2u) << "a paste took the elements past the limit";
}

}  // namespace editor_drawing_limits_test
}  // namespace qv
