// The editor holds its blur regions and texts to the drawing limits as it holds its strokes:
// an edit that would carry the document past them is not made, so that whatever the editor
// shows it can save and open again.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/blur/blur_cache.h"
#include "core/blur/blur_job.h"
#include "core/document/drawing_limits.h"
#include "linux/editor/editor_fixture.h"

namespace qv {
namespace editor_drawing_limits_test {

using namespace test;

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

}  // namespace editor_drawing_limits_test
}  // namespace qv
