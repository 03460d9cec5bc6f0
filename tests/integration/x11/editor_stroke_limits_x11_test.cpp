// A pen stroke scribbled on a real X server far past what a document may hold: the editor
// stops it at the drawing limits, and the editable image it saves opens again.

#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "core/document/drawing_limits.h"
#include "integration/x11/x11_editor_fixture.h"

namespace qv::test {
namespace stroke_limits_x11 {

bool pixel_near(int x, int y, std::uint32_t rgb) {
    std::vector<std::uint32_t> p = read_x11_screen(x, y, 1, 1);
    if (p.size() != 1) return false;
    for (int shift : {0, 8, 16})
        if (std::abs(int((p[0] >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 48) return false;
    return true;
}

TEST_F(X11Editor, AStrokeDrawnPastTheLimitsSavesAndReopens) {
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(100, 100, 1800, 1000);
    // Up and down 800 pixels a move, six times the length a document may hold: however the
    // pointer's moves are gathered, the stroke reaches the limit.
    run_capture("xdotool key 1 p mousemove 150 150 mousedown 1");
    const int moves = int(6 * max_stroke_length / 800);
    std::string scribble;
    for (int i = 1; i <= moves; ++i) {
        scribble += " mousemove " + std::to_string(150 + i / 4) + (i % 2 ? " 950" : " 150");
        // A command line holds at most 128 KiB.
        if (i % 1000 == 0 || i == moves) run_capture("xdotool" + std::exchange(scribble, ""));
    }
    run_capture("xdotool mouseup 1");
    run_capture("xdotool key ctrl+shift+s");
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();

    const fs::path file = home_ / "Pictures" / "001.quorv";
    const std::optional<Scene> saved = read_document(file);
    ASSERT_TRUE(saved) << editor_stderr();
    ASSERT_EQ(saved->objects.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Stroke>(saved->objects[0].kind));
    const StrokeTally tally = stroke_tally(saved->objects);
    EXPECT_TRUE(tally.within_limits());
    EXPECT_GT(tally.length, max_stroke_length - 800) << "the stroke never reached the limit";

    // Opened again, the stroke shows, and the document saves in place.
    dismiss_confirmation();
    ChildProcess reopened = start({file.string()});
    ASSERT_TRUE(wait_for([] { return pixel_near(160, 550, 0xED4F5C); }, 15s))
        << "the reopened document does not show its stroke; " << editor_stderr();
    expect_editor_focused();
    run_capture("xdotool key ctrl+s");
    ASSERT_EQ(reopened.wait_exit(20s), 0) << editor_stderr();
    const std::optional<Scene> rewritten = read_document(file);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(std::get<Stroke>(rewritten->objects.at(0).kind).points, std::get<Stroke>(saved->objects[0].kind).points);
}

}  // namespace stroke_limits_x11
}  // namespace qv::test
