// The editor on a real X server: a capture opens full screen over the dimmed desktop, a
// dragged region is copied or saved exactly, and an editable image reopens.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "integration/x11/x11_editor_fixture.h"
#include "linux/xcb/xcb_reply.h"
#include "raster/text/font_thread.h"
#include "raster/text/text_engine.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/environment.h"
#include "support/wait.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/overlay/overlay_placement.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv::test {
namespace {

TEST_F(X11Editor, CopiesExactlyTheDraggedRegion) {
    ASSERT_NO_FATAL_FAILURE(capture_drag_and_press(200, 200, 600, 500, "ctrl+c"));

    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> copied = clipboard_image(w, h);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    EXPECT_TRUE(differences(copied, crop(desktop_, 200, 200, 400, 300)).empty());
}

// The editor works from the settings its start read and writes back to them what the user
// changed: a turn of the wheel widens the stroke from the stored width (not the default)
// and the wheel's hint is marked as seen; what the editor never touches stays.
TEST_F(X11Editor, EditsFromTheStoredSettingsAndWritesBackWhatChanged) {
    Settings stored;
    stored.capture_stroke_width = 9;
    stored.presentation_stroke_width = 17;
    fs::create_directories(settings_file_path().parent_path());
    ASSERT_TRUE(write_settings_file(settings_file_path(), stored));
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 600, 500);
    run_capture("xdotool mousemove 400 350 click 4 key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    Result<Settings> written = read_settings_file(settings_file_path());
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_NE(written->capture_stroke_width, 9u);
    EXPECT_LE(std::abs(int(written->capture_stroke_width) - 9), 3) << written->capture_stroke_width;
    EXPECT_EQ(written->wheel_hint_seen, 1);
    EXPECT_EQ(written->presentation_stroke_width, 17u);
}

// What the screen shows is, pixel for pixel, the frame the editor renders for the same
// capture and pointer events.
TEST_F(X11Editor, ShowsTheRenderedFrame) {
    WindowlessEditor twin(desktop_image(), 1.0);
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 600, 500, &twin);
    const std::vector<std::uint32_t> expected = as_shown(twin.settled_frame(), screen_w, screen_h);
    std::vector<std::uint32_t> shown;
    const bool same = wait_for(
        [&] {
            shown = read_x11_screen(0, 0, screen_w, screen_h);
            return shown.size() == expected.size() && differences(shown, expected).empty();
        },
        20s);
    if (!same && shown.size() == expected.size()) {
        const std::vector<std::size_t> at = differences(shown, expected);
        ADD_FAILURE() << at.size() << " pixels differ from the rendered frame, the first at (" << at[0] % screen_w
                      << ", " << at[0] / screen_w << "): " << std::hex << shown[at[0]] << " shown, " << expected[at[0]]
                      << " rendered";
    }
    EXPECT_TRUE(same);
    run_capture("xdotool key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
}

TEST_F(X11Editor, SavesAPngAndAnEditableImageThatReopens) {
    ASSERT_NO_FATAL_FAILURE(capture_drag_and_press(300, 100, 700, 400, "ctrl+s"));
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> saved = read_image((home_ / "Pictures" / "001.png").string(), w, h);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    EXPECT_TRUE(differences(saved, crop(desktop_, 300, 100, 400, 300)).empty());

    ASSERT_NO_FATAL_FAILURE(capture_drag_and_press(100, 150, 500, 450, "ctrl+shift+s"));
    const fs::path editable = home_ / "Pictures" / "002.quorv";
    ASSERT_TRUE(fs::exists(editable)) << editor_stderr();
    // The confirmation window closes itself; it must not be mistaken for the editor.
    dismiss_confirmation();

    ChildProcess reopened = start({editable.string()});
    // The region comes back undimmed, the rest of the saved screen dimmed.
    ASSERT_TRUE(wait_for(
        [&] {
            std::vector<std::uint32_t> inside = read_x11_screen(300, 300, 1, 1);
            std::vector<std::uint32_t> outside = read_x11_screen(900, 900, 1, 1);
            return inside.size() == 1 && outside.size() == 1 &&
                   close_to(inside[0], desktop_[std::size_t(300) * screen_w + 300]) &&
                   close_to(outside[0], dimmed(desktop_[std::size_t(900) * screen_w + 900]));
        },
        15s))
        << "the editable image did not reopen full screen; stderr: " << editor_stderr();
    expect_editor_focused();
    run_capture("xdotool key Escape");
    EXPECT_EQ(reopened.wait_exit(20s), 0) << editor_stderr();
}

// From the moment its window appears until its first frame, the editor shows what was on
// the screen (the capture itself), never a black window: patches of the screen, read as
// fast as the server answers from before the start until the dimmed capture fills them.
TEST_F(X11Editor, ShowsNoBlackWindowBeforeItsFirstFrame) {
    X11Connection x;
    ASSERT_TRUE(x.ok());
    struct Patch {
        int x, y;
    };
    constexpr Patch patches[] = {{40, 40}, {960, 540}, {1800, 100}, {300, 900}, {1700, 1000}};
    constexpr std::uint16_t side = 8;
    auto patch_rgb = [&](const Patch& p, int at) {
        const std::size_t row = std::size_t(p.y + at / side), col = std::size_t(p.x + at % side);
        return desktop_[row * screen_w + col];
    };
    for (const Patch& p : patches)
        for (int at = 0; at < side * side; ++at) ASSERT_NE(patch_rgb(p, at), 0u) << "the desktop has black in a patch";
    ChildProcess editor = start({"--capture"});
    int black_reads = 0, reads = 0;
    const bool first_frame = wait_for(
        [&] {
            bool all_dimmed = true;
            for (const Patch& p : patches) {
                XcbPtr<xcb_get_image_reply_t> image(
                    xcb_get_image_reply(x.get(),
                                        xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), std::int16_t(p.x),
                                                      std::int16_t(p.y), side, side, 0xFFFFFFFFu),
                                        nullptr));
                if (!image || xcb_get_image_data_length(image.get()) != side * side * 4) return false;
                ++reads;
                const std::uint8_t* data = xcb_get_image_data(image.get());
                bool black = true;
                for (int at = 0; at < side * side; ++at) {
                    const std::uint32_t rgb =
                        std::uint32_t(data[at * 4 + 2]) << 16 | std::uint32_t(data[at * 4 + 1]) << 8 | data[at * 4];
                    black = black && rgb == 0;
                    all_dimmed = all_dimmed && close_to(rgb, dimmed(patch_rgb(p, at)));
                }
                if (black) ++black_reads;
            }
            return all_dimmed;
        },
        15s, 0us);
    ASSERT_TRUE(first_frame) << "the dimmed capture never appeared; stderr: " << editor_stderr();
    EXPECT_EQ(black_reads, 0) << "of " << reads << " patches read, some were black";
    expect_editor_focused();
    run_capture("xdotool key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
}

// Annotating by keyboard and pointer: the keys go as X key codes (evdev + 8), so that
// what the layout makes of them is what the editor sees.
struct AnnotateCase {
    const char* layout;
    bool undo;  // Ctrl+Z before the copy: the rectangle is gone from the image
    int z_key;  // where the layout has its Z: letters go by what the layout types
};

class X11Annotate : public X11Editor, public testing::WithParamInterface<AnnotateCase> {
protected:
    void TearDown() override {
        run_capture("setxkbmap us");
        X11Editor::TearDown();
    }
};

TEST_P(X11Annotate, DrawsARectangleAndCopiesIt) {
    const AnnotateCase& c = GetParam();
    run_capture(std::string("setxkbmap ") + c.layout);
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 600, 500);
    run_capture("xdotool key 27");  // R: the rectangle tool
    run_capture("xdotool mousemove 300 300 mousedown 1 mousemove 350 350 mousemove 400 420 mouseup 1");
    // The new rectangle's left edge shows in the default colour.
    ASSERT_TRUE(wait_for([&] {
        std::vector<std::uint32_t> p = read_x11_screen(300, 360, 1, 1);
        return p.size() == 1 && (p[0] >> 16) > 0xC0 && ((p[0] >> 8) & 0xFF) < 0x80;
    })) << c.layout
        << ": the rectangle never showed";
    if (c.undo) {
        run_capture("xdotool key ctrl+" + std::to_string(c.z_key));
        ASSERT_TRUE(wait_for([&] {
            std::vector<std::uint32_t> p = read_x11_screen(300, 360, 1, 1);
            return p.size() == 1 && p[0] == desktop_[std::size_t(360) * screen_w + 300];
        })) << c.layout
            << ": undo never took the rectangle away";
    }
    run_capture("xdotool key ctrl+shift+54");  // C: copy the image
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();

    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> copied = clipboard_image(w, h);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    const std::uint32_t edge = copied[std::size_t(160) * w + 100];
    if (c.undo) {
        EXPECT_TRUE(differences(copied, crop(desktop_, 200, 200, 400, 300)).empty());
    } else {
        EXPECT_TRUE(close_to(edge, 0xED4F5C)) << std::hex << edge;
        EXPECT_EQ(copied[std::size_t(20) * w + 20], desktop_[std::size_t(220) * screen_w + 220]);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11Annotate,
                         testing::Values(AnnotateCase{"us", false, 52}, AnnotateCase{"us", true, 52},
                                         AnnotateCase{"fr", true, 25}, AnnotateCase{"ru", true, 52}),
                         [](const testing::TestParamInfo<AnnotateCase>& info) {
                             return std::string(info.param.layout) + (info.param.undo ? "Undo" : "Draw");
                         });

// Resting on a toolbar button shows its tooltip below it after the delay; moving away
// lets it fade until the desktop shows there again.
TEST_F(X11Editor, ToolbarTooltipShowsAfterRestingAndFadesAway) {
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 600, 500);
    // The editor lays out the same toolbar for this region on one monitor of scale 1.
    const EditorUiState ui = editor_app(screen_w, screen_h, 1, Box{200, 200, 600, 500});
    std::optional<Box> close;
    for (const ToolbarItem& item : layout_toolbar(ui))
        if (item.action.kind == ActionKind::Close) close = item.square;
    ASSERT_TRUE(close);
    const Box bubble = place_popup_below(*close, {0, 0, double(screen_w), double(screen_h)}, 40, 25, 1);
    const int px = int(bubble.x0) + 3, py = int(bubble.y0) + 12;
    auto bubble_shown = [&] {
        std::vector<std::uint32_t> p = read_x11_screen(px, py, 1, 1);
        return p.size() == 1 && close_to(p[0], 0x202020);
    };
    ASSERT_FALSE(bubble_shown());
    const Point c = box_centre(*close);
    run_capture("xdotool mousemove " + std::to_string(int(c.x)) + " " + std::to_string(int(c.y)));
    EXPECT_TRUE(wait_for(bubble_shown, 20s)) << "no tooltip below the close button; " << editor_stderr();
    run_capture("xdotool mousemove 1500 900");
    EXPECT_TRUE(wait_for([&] { return !bubble_shown(); }, 20s)) << "the tooltip never faded";
    run_capture("xdotool key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
}

// The size label and the width and height fields are as wide as the text they show now:
// the label is measured, and a field grows while an expression is typed into it, so the
// whole expression stays in view.
TEST_F(X11Editor, SizeLabelAndFieldsFollowTheirText) {
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 800, 600);
    // The strip sits 6 px above the region, 26 px high, right-aligned with it: the button
    // takes the last 26 px and a 4 px gap separates it from the label's right edge.
    constexpr int row = 200 - 6 - 13, right = 800 - 26 - 4;
    // The label's width on the screen: its fill runs from its left edge for at least the
    // inner margin before any text.
    auto shown_width = [&] {
        const std::vector<std::uint32_t> line = read_x11_screen(0, row, right, 1);
        if (line.size() != std::size_t(right)) return 0;
        const std::uint32_t fill = line[right - 1];
        for (int x = 0; x + 6 <= right; ++x)
            if (std::all_of(line.begin() + x, line.begin() + x + 6, [&](std::uint32_t p) { return p == fill; }))
                return right - x;
        return 0;
    };
    // The widths the layout gives, at scale 1, for texts measured in the fonts the editor has.
    TextEngine engine = join_font_thread(spawn_font_thread());
    auto text_width = [&](const std::string& text, double size) {
        return measure_text(engine, text, TextStyle::Interface, size).first;
    };
    auto field = [&](const std::string& text) { return std::ceil(std::max(text_width(text, 14) + 3, 8.0)); };
    auto expect_width = [&](int expected, const char* what) {
        int shown = 0;
        EXPECT_TRUE(wait_for([&] { return (shown = shown_width()) == expected; }, 15s))
            << what << ": " << shown << " px shown, " << expected << " px expected; " << editor_stderr();
    };

    expect_width(16 + int(std::ceil(text_width("600 × 400", 13))), "the size label");
    run_capture("xdotool mousemove " + std::to_string(right - 20) + " " + std::to_string(row) + " click 1");
    expect_width(30 + int(field("600") + field("400")), "the fields as they open");
    const std::string expression = "600+20+30+40+50+60";
    run_capture("xdotool type " + expression);
    expect_width(30 + int(field(expression) + field("400")), "the fields after typing");

    run_capture("xdotool key Escape");
    expect_width(16 + int(std::ceil(text_width("600 × 400", 13))), "the size label back");
    run_capture("xdotool key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
}

// Two monitors, 1920 x 1080 and 1280 x 1024 to its right: the editor opens on the monitor
// under the pointer and keeps only that monitor's part of the capture, at its place on the
// desktop, so a region dragged there and a document saved there come out right.
TEST(X11EditorTwoMonitors, CutsTheCaptureToThePointersMonitor) {
    const fs::path dir = fs::path(testing::TempDir()) / ("qv-editor-xorg-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Pictures");
    std::string display;
    ChildProcess xorg = start_dummy_xorg(dir, display);
    ASSERT_FALSE(display.empty());
    const std::string saved_display = required_env("DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    ASSERT_TRUE(lay_out_two_dummy_monitors());
    run_capture("convert -size 3200x1080 -seed 11 plasma:fractal " + (dir / "root.png").string() +
                " && display -window root " + (dir / "root.png").string());
    constexpr std::uint32_t desktop_w = 3200;
    std::vector<std::uint32_t> desktop = read_x11_screen(0, 0, desktop_w, 1080);
    ASSERT_EQ(desktop.size(), std::size_t{desktop_w} * 1080);
    auto at = [&](int x, int y) { return desktop[std::size_t(y) * desktop_w + x]; };
    // Captures with the pointer on the second monitor and selects 400x300 at (2000, 100) there.
    auto capture_and_select = [&](ChildProcess& editor) {
        run_capture("xdotool mousemove --sync 2500 500");
        editor = start_quorvelle({"--capture"}, (dir / "stderr").string());
        ASSERT_TRUE(wait_for(
            [&] {
                std::vector<std::uint32_t> p = read_x11_screen(1930, 10, 1, 1);
                return p.size() == 1 && close_to(p[0], dimmed(at(1930, 10)));
            },
            15s))
            << "the editor never covered the second monitor: " << read_text_file((dir / "stderr").string());
        run_capture("xdotool mousemove 2000 100 mousedown 1 mousemove 2200 250 mousemove 2400 400 mouseup 1");
        ASSERT_TRUE(wait_for(
            [&] {
                std::vector<std::uint32_t> p = read_x11_screen(2200, 250, 1, 1);
                return p.size() == 1 && p[0] == at(2200, 250);
            },
            15s));
    };
    ChildProcess editor;
    capture_and_select(editor);
    if (HasFatalFailure()) return;
    run_capture("xdotool key ctrl+c");
    ASSERT_EQ(editor.wait_exit(20s), 0) << read_text_file((dir / "stderr").string());
    const std::string png = (dir / "clip.png").string();
    run_capture("xclip -o -selection clipboard -t image/png > " + png);
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> copied = read_image(png, w, h);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    EXPECT_TRUE(differences(copied, crop(desktop, 2000, 100, 400, 300, desktop_w)).empty());

    // An editable image saved on the second monitor reopens on it.
    capture_and_select(editor);
    if (HasFatalFailure()) return;
    run_capture("xdotool key ctrl+shift+s");
    ASSERT_EQ(editor.wait_exit(20s), 0) << read_text_file((dir / "stderr").string());
    ASSERT_TRUE(fs::exists(dir / "Pictures" / "001.quorv"));
    run_capture("xdotool search --name '^Quorvelle$' windowunmap 2>/dev/null");
    run_capture("xdotool mousemove --sync 100 500");
    editor = start_quorvelle({(dir / "Pictures" / "001.quorv").string()}, (dir / "stderr").string());
    ASSERT_TRUE(wait_for(
        [&] {
            std::vector<std::uint32_t> inside = read_x11_screen(2200, 250, 1, 1);
            std::vector<std::uint32_t> outside = read_x11_screen(1930, 700, 1, 1);
            return inside.size() == 1 && outside.size() == 1 && close_to(inside[0], at(2200, 250)) &&
                   close_to(outside[0], dimmed(at(1930, 700)));
        },
        15s))
        << "the document did not reopen on the second monitor: " << read_text_file((dir / "stderr").string());
    run_capture("xdotool key Escape");
    EXPECT_EQ(editor.wait_exit(20s), 0);

    setenv("DISPLAY", saved_display.c_str(), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::test
