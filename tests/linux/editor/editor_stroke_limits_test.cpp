// The editor never holds more strokes than it opens again: a pen stroke stops taking points
// where the document reaches the drawing limits, an edit that would carry it past them is not
// made, and what is saved reopens.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/drawing_limits.h"
#include "core/editor/undo_history.h"
#include "linux/editor/editor_fixture.h"
#include "linux/files/files_test_support.h"
#include "linux/launcher/open_document.h"
#include "text/current_language.h"
#include "ui/document/editable_document.h"

namespace qv {
namespace editor_stroke_limits_test {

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

}  // namespace editor_stroke_limits_test
}  // namespace qv
