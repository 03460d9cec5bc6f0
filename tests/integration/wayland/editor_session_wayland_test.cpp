// Whole annotating sessions on headless sway, typed and clicked as a user would: the
// width and height typed as expressions, a colour picked on the ring and square, a shape
// copied and pasted inside the editor, and, under a Latin and a Cyrillic layout, tools
// chosen by letter, text typed and everything undone; every kind of object drawn, saved as
// an editable image, reopened and copied. The windowless twin of the editor gets the same
// input, so what lands on the screen, in the file and on the clipboard is checked against
// what the editor's own code makes of that session.

#include <linux/input-event-codes.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/object_bounds.h"
#include "core/png/png_decoder.h"
#include "integration/wayland/virtual_keyboard.h"
#include "integration/wayland/wayland_editor_fixture.h"
#include "linux/launcher/open_document.h"
#include "raster/export/render_selection.h"
#include "support/desktop/windowless_editor.h"
#include "ui/overlay/selection_controls.h"

namespace qv::test {
namespace {

// A key as the editor's handler gets it: its virtual-key code (when it has one), the text
// it types, and the modifiers held.
struct TwinKey {
    std::optional<std::uint32_t> code;
    std::optional<std::string> text;
    bool ctrl = false;
    bool shift = false;
};

constexpr std::uint32_t vk_tab = 9, vk_enter = 13, vk_escape = 27;
constexpr std::uint32_t vk(char letter) { return std::uint32_t(letter); }

class WaylandSession : public WaylandEditor {
protected:
    static void press_twin(WindowlessEditor& twin, const TwinKey& key) {
        twin.key(key.code, key.text, key.ctrl, key.shift);
    }
    // Text typed into a field: digits carry their key's code, other characters only
    // their text, as the editor gets them from the layout.
    static void type_into_twin(WindowlessEditor& twin, const std::string& text) {
        for (char c : text)
            press_twin(twin,
                       {c >= '0' && c <= '9' ? std::optional<std::uint32_t>(vk(c)) : std::nullopt, std::string(1, c)});
    }

    // A point of the twin's frame as the output's logical point that the pointer can reach;
    // the twin then gets the point the pointer lands on.
    static Spot spot_of(Point frame_point) {
        return {int(std::lround(frame_point.x / capture_grid)), int(std::lround(frame_point.y / capture_grid))};
    }
    static double px(int logical) { return double(logical * capture_grid); }

    void twin_move(WindowlessEditor& twin, const Output& o, Spot at) {
        move_to(o, at);
        handle_pointer_move(twin.app, px(at.x), px(at.y));
    }
    void twin_click(WindowlessEditor& twin, const Output& o, Spot at) {
        twin_move(twin, o, at);
        pointer_->click(BTN_LEFT);
        handle_left_press(twin.app, twin.loop, px(at.x), px(at.y));
        handle_left_release(twin.app, px(at.x), px(at.y));
    }
    void twin_drag(WindowlessEditor& twin, const Output& o, Spot from, Spot to) {
        twin_move(twin, o, from);
        pointer_->set_button(BTN_LEFT, true);
        handle_left_press(twin.app, twin.loop, px(from.x), px(from.y));
        const Spot middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
        twin_move(twin, o, middle);
        twin_move(twin, o, to);
        pointer_->set_button(BTN_LEFT, false);
        handle_left_release(twin.app, px(to.x), px(to.y));
    }

    // The clipboard's PNG, once the editor that copied it has gone.
    Result<BgraImage> clipboard_png() {
        const fs::path clip = home_ / "clip.png";
        int status = -1;
        run_capture("wl-paste -n -t image/png > " + clip.string(), &status);
        EXPECT_EQ(status, 0) << "nothing on the clipboard";
        return decode_png_file(clip);
    }

    // Whether the output shows, over the twin's frame rectangle `box`, what the twin renders.
    // What the last comparison with the twin that failed found, for the message of a test
    // that gives up waiting.
    std::string last_difference_;

    bool shows_twin(WindowlessEditor& twin, const Output& o, Box box) {
        const Spot a = spot_of({box.x0, box.y0}), b = spot_of({box.x1, box.y1});
        const int w = b.x - a.x + 1, h = b.y - a.y + 1;
        std::vector<std::uint32_t> shown =
            read_wayland_region(o.x + a.x, a.y, std::uint32_t(w), std::uint32_t(h), o.scale);
        const std::uint32_t sw = o.width * o.scale, sh = o.height * o.scale;
        const std::vector<std::uint32_t> frame = as_shown(twin.settled_frame(), sw, sh);
        std::vector<std::uint32_t> expected;
        for (int y = a.y * o.scale; y < (a.y + h) * o.scale; ++y)
            for (int x = a.x * o.scale; x < (a.x + w) * o.scale; ++x)
                expected.push_back(frame[std::size_t(y) * sw + x]);
        if (shown == expected) return true;
        last_difference_ = describe_difference(shown, expected, std::size_t(w * o.scale), a.x * o.scale, a.y * o.scale);
        return false;
    }
    static std::string describe_difference(const std::vector<std::uint32_t>& shown,
                                           const std::vector<std::uint32_t>& expected, std::size_t row, int x0,
                                           int y0) {
        if (shown.size() != expected.size())
            return "read back " + std::to_string(shown.size()) + " pixels for " + std::to_string(expected.size());
        std::size_t count = 0, first = 0, min_x = row, min_y = shown.size(), max_x = 0, max_y = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == expected[i]) continue;
            if (count++ == 0) first = i;
            min_x = std::min(min_x, i % row), max_x = std::max(max_x, i % row);
            min_y = std::min(min_y, i / row), max_y = std::max(max_y, i / row);
        }
        std::ostringstream out;
        out << count << " pixels differ within x " << x0 + min_x << ".." << x0 + max_x << ", y " << y0 + min_y << ".."
            << y0 + max_y << " of the output; the first at (" << x0 + first % row << ", " << y0 + first / row
            << ") shows " << std::hex << shown[first] << " for " << expected[first] << "; ";
        return out.str();
    }
};

// The selected region is resized by expressions typed into its size fields, a colour is
// picked on the ring and in the square, a rectangle drawn in it is copied and pasted twice
// inside the editor, and Ctrl+Shift+C puts on the clipboard exactly the picture the editor's
// code renders for that scene.
TEST_F(WaylandSession, ExpressionPickedColourAndPastedShapesReachTheClipboard) {
    const Output& o = headless1;
    WindowlessEditor twin(capture_of(o), capture_grid);
    ChildProcess editor = start_capture(o, {40, 40});
    ASSERT_NO_FATAL_FAILURE(drag_region(o, {100, 100}, {500, 420}, &twin));
    const EditorUiState& ui = twin.app.edit.ui;

    // The size label opens the fields with the width's text selected: typing replaces it.
    twin.settled_frame();  // lays the controls out, as the editor's last frame did
    const SelectionControls controls = layout_selection_controls(ui);
    ASSERT_EQ(controls.variant, SelectionControls::Variant::SizeLabel);
    twin_click(twin, o, spot_of(box_centre(controls.box)));
    ASSERT_TRUE(ui.dimension_fields) << "the size label did not open the fields";
    // wtype puts the symbols of one run on keys in order from the top left, and the editor
    // takes a key of the digit row as that digit whatever it types: named keys go in runs
    // of their own, so that they land on no digit key.
    for (const char* run : {"'2*(150+100)'", "-k Tab", "'1200/3 '", "-k Return"}) ASSERT_NO_FATAL_FAILURE(type(run));
    type_into_twin(twin, "2*(150+100)");
    press_twin(twin, {vk_tab, "\t"});
    type_into_twin(twin, "1200/3 ");
    press_twin(twin, {vk_enter, "\r"});
    ASSERT_FALSE(ui.dimension_fields);
    ASSERT_EQ(ui.region, (Box{200, 200, 700, 600}));

    // S opens the picker at the pointer; a press on the ring sets the hue, one in the
    // square saturation and value, and Enter makes the colour current.
    ASSERT_NO_FATAL_FAILURE(type("s"));
    press_twin(twin, {vk('S'), "s"});
    ASSERT_TRUE(ui.picker);
    const ColorPicker& picker = *ui.picker;
    auto panel = [&](double ux, double uy) {
        return Point{picker.origin.x + ux * picker.scale, picker.origin.y + uy * picker.scale};
    };
    const double angle = 3.6;  // radians from the right, clockwise: a blue
    twin_click(
        twin, o,
        spot_of(panel(picker_ring_centre.x + 91 * std::cos(angle), picker_ring_centre.y + 91 * std::sin(angle))));
    twin_click(
        twin, o,
        spot_of(panel(picker_square_x0 + 0.8 * picker_square_side, picker_square_y0 + 0.3 * picker_square_side)));
    const Rgb picked = picker_rgb(picker);
    ASSERT_NO_FATAL_FAILURE(type("-k Return"));
    press_twin(twin, {vk_enter, "\r"});
    ASSERT_FALSE(ui.picker);
    ASSERT_EQ(ui.state.current_color, picked);
    ASSERT_GT(picked.b, picked.r) << "the ring was not hit where the test meant";

    // R and a drag draw the rectangle; V, a click on its edge and Ctrl+C copy it; two
    // Ctrl+V paste it 16 and 32 pixels further.
    ASSERT_NO_FATAL_FAILURE(type("r"));
    press_twin(twin, {vk('R'), "r"});
    twin_drag(twin, o, {150, 150}, {250, 220});
    ASSERT_NO_FATAL_FAILURE(type("v"));
    press_twin(twin, {vk('V'), "v"});
    twin_click(twin, o, {150, 185});
    ASSERT_EQ(ui.state.selected_ids.size(), 1u) << "the click missed the rectangle";
    for (const char* run : {"-M ctrl c -m ctrl", "-M ctrl v -m ctrl", "-M ctrl v -m ctrl"})
        ASSERT_NO_FATAL_FAILURE(type(run));
    for (char key : {'C', 'V', 'V'}) press_twin(twin, {vk(key), std::nullopt, true});
    ASSERT_EQ(ui.state.objects.size(), 3u);

    ASSERT_NO_FATAL_FAILURE(type("-M ctrl -M shift c -m shift -m ctrl"));
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    Result<BgraImage> expected = render_selection_bgra(*twin.app.text_engine, twin.app.edit.image, ui.region,
                                                       ui.state.objects, ui.state.background);
    ASSERT_TRUE(expected) << expected.error().display();
    Result<BgraImage> copied = clipboard_png();
    ASSERT_TRUE(copied) << copied.error().display();
    ASSERT_EQ(copied->width, 500u);
    ASSERT_EQ(copied->height, 400u);
    EXPECT_EQ(differences(rgb_words(*copied), rgb_words(*expected)), std::vector<std::size_t>{});
    // The last paste's left edge, 100 + 32 pixels into the region, in the picked colour.
    const std::uint32_t edge = rgb_words(*copied)[std::size_t(170 + 32) * 500 + 100 + 32];
    EXPECT_TRUE(close_to(edge, std::uint32_t(picked.r) << 16 | std::uint32_t(picked.g) << 8 | picked.b, 8))
        << std::hex << edge;
}

// One object drawn in the whole-kinds session: the tool's key and the colour's digit key,
// then a press at the first spot, moves through the others and a release at the last (a
// click where there is one spot), with Ctrl held throughout when asked; a text tool then
// takes the typed letters and Escape.
struct Draw {
    const char* what;
    std::uint32_t tool_key;  // evdev code
    char tool;               // the letter it types
    std::uint32_t colour_key;
    char colour;
    std::vector<Spot> path;
    bool ctrl = false;
    std::vector<std::pair<std::uint32_t, char>> typed = {};  // evdev code and the lower-case letter
};

// The objects of an editable image as the editor numbers them: 1, 2, ... in drawing order,
// line ends and fill holes following their objects.
std::vector<SceneObject> numbered_from_one(std::vector<SceneObject> objects) {
    std::vector<std::uint64_t> old_ids;
    for (const SceneObject& object : objects) old_ids.push_back(object.id);
    auto position = [&](std::uint64_t id) {
        return std::uint64_t(std::find(old_ids.begin(), old_ids.end(), id) - old_ids.begin()) + 1;
    };
    for (SceneObject& object : objects) {
        object.id = position(object.id);
        if (Arrow* arrow = std::get_if<Arrow>(&object.kind))
            for (std::optional<EndAttachment>* end : {&arrow->start, &arrow->end})
                if (*end) (*end)->target = position((*end)->target);
        for (FillEntry& entry : object.fill)
            for (std::uint64_t& id : entry.ids) id = position(id);
    }
    return objects;
}

// Every kind the toolbar draws, made on the scale-2 output by the virtual pointer and
// keyboard, with the windowless twin fed every event: the screen shows what the twin
// renders; the editable image holds the twin's picture and objects and keeps no unblurred
// pixel of the blurred area; reopened and copied, it puts on the clipboard what the twin's
// objects make over the picture it keeps.
TEST_F(WaylandSession, EveryKindDrawnSavedReopenedAndCopied) {
    const Output& o = headless2;
    VirtualKeyboard keys("us", 0);
    ASSERT_TRUE(keys.ready()) << "no virtual keyboard";
    WindowlessEditor twin(capture_of(o), capture_grid);
    const Spot rest{40, 40};
    ChildProcess editor = start_capture(o, rest);
    ASSERT_NO_FATAL_FAILURE(drag_region(o, {100, 100}, {900, 540}, &twin));
    const EditorUiState& ui = twin.app.edit.ui;
    const EditorState& state = ui.state;

    auto press_key = [&](std::uint32_t key, char letter, const char* text = nullptr) {
        ASSERT_TRUE(keys.press({key}));
        press_twin(twin, {vk(letter), text ? std::optional<std::string>(text) : std::nullopt});
    };
    const std::vector<Draw> draws{
        {"rectangle", KEY_R, 'R', KEY_2, '2', {{150, 150}, {230, 200}, {300, 260}}},
        {"ellipse from its centre", KEY_C, 'C', KEY_4, '4', {{420, 200}, {445, 200}, {470, 200}}},
        // Ctrl attaches the end let go inside the rectangle to it.
        {"arrow", KEY_A, 'A', KEY_1, '1', {{330, 330}, {270, 260}, {220, 200}}, true},
        {"line", KEY_L, 'L', KEY_3, '3', {{550, 150}, {625, 200}, {700, 250}}},
        {"pen", KEY_P, 'P', KEY_6, '6', {{150, 400}, {200, 390}, {250, 380}, {300, 400}, {350, 420}}},
        {"line to erase", KEY_L, 'L', KEY_4, '4', {{150, 480}, {225, 480}, {300, 480}}},
        {"highlighter", KEY_H, 'H', KEY_2, '2', {{400, 320}, {500, 320}, {600, 320}}},
        {"blur", KEY_X, 'X', KEY_1, '1', {{650, 300}, {750, 360}, {850, 420}}},
        {"text", KEY_T, 'T', KEY_4, '4', {{550, 460}}, false, {{KEY_H, 'h'}, {KEY_I, 'i'}}},
        {"text box", KEY_B, 'B', KEY_2, '2', {{700, 450}, {770, 450}, {840, 450}}, false, {{KEY_O, 'o'}, {KEY_K, 'k'}}},
    };
    // Pressed at the first spot, released at the last.
    auto trace = [&](const std::vector<Spot>& path) {
        twin_move(twin, o, path.front());
        pointer_->set_button(BTN_LEFT, true);
        handle_left_press(twin.app, twin.loop, px(path.front().x), px(path.front().y));
        for (std::size_t i = 1; i < path.size(); ++i) twin_move(twin, o, path[i]);
        pointer_->set_button(BTN_LEFT, false);
        handle_left_release(twin.app, px(path.back().x), px(path.back().y));
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.what);
        ASSERT_NO_FATAL_FAILURE(press_key(d.tool_key, d.tool));
        ASSERT_NO_FATAL_FAILURE(press_key(d.colour_key, d.colour));
        const std::size_t before = state.objects.size();
        if (d.ctrl) {
            ASSERT_TRUE(keys.hold(VirtualKeyboard::Ctrl));
            twin.app.held.ctrl = true;
        }
        trace(d.path);
        if (d.ctrl) {
            ASSERT_TRUE(keys.hold(0));
            twin.app.held.ctrl = false;
        }
        for (const auto& [key, letter] : d.typed)
            ASSERT_NO_FATAL_FAILURE(press_key(key, char(letter - 'a' + 'A'), std::string(1, letter).c_str()));
        if (!d.typed.empty()) {
            ASSERT_NO_FATAL_FAILURE(press_key(KEY_ESC, char(vk_escape)));
        }
        ASSERT_EQ(state.objects.size(), before + 1) << "the twin made no object";
    }
    const std::uint64_t rectangle_id = state.objects[0].id;
    const Arrow& arrow = std::get<Arrow>(state.objects[2].kind);
    ASSERT_TRUE(arrow.end && arrow.end->target == rectangle_id && !arrow.start) << "the arrow is not attached";
    const Text& text = std::get<Text>(state.objects[8].kind);
    const Text& text_box = std::get<Text>(state.objects[9].kind);
    ASSERT_TRUE(text.text == "hi" && !text.label && text_box.text == "ok" && text_box.label)
        << "\"" << text.text << "\" and \"" << text_box.text << "\"";

    // G and a click inside the ellipse fill it in green; the eraser drawn down across the
    // pen and the second line cuts the one and takes the other away.
    ASSERT_NO_FATAL_FAILURE(press_key(KEY_3, '3'));
    ASSERT_NO_FATAL_FAILURE(press_key(KEY_G, 'G'));
    twin_click(twin, o, {420, 200});
    ASSERT_EQ(state.objects[1].fill.size(), 1u) << "the ellipse was not filled";
    ASSERT_NO_FATAL_FAILURE(press_key(KEY_E, 'E'));
    trace({{200, 340}, {200, 420}, {200, 500}});
    std::size_t pens = 0, lines = 0;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        if (const Stroke* stroke = std::get_if<Stroke>(&state.objects[i].kind); stroke && !stroke->highlight) ++pens;
        if (const Arrow* line = std::get_if<Arrow>(&state.objects[i].kind); line && !line->head) ++lines;
    }
    ASSERT_EQ(pens, 2u) << "the eraser did not cut the pen in two";
    ASSERT_EQ(lines, 1u) << "the eraser did not take the line away";

    // With the pointer off the region, the screen shows it as the twin renders it.
    twin_move(twin, o, rest);
    const Box region = *ui.region;
    const Box inside{region.x0 + 4, region.y0 + 4, region.x1 - 4, region.y1 - 4};
    ASSERT_TRUE(wait_for([&] { return shows_twin(twin, o, inside); }, 20s, 100ms))
        << "the screen does not show the twin's frame; " << last_difference_ << editor_stderr();

    // Ctrl+Shift+S saves the editable image and ends the editor.
    ASSERT_TRUE(keys.press({KEY_S}, VirtualKeyboard::Ctrl | VirtualKeyboard::Shift));
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    ASSERT_NO_FATAL_FAILURE(close_confirmation());
    const fs::path file = home_ / "Pictures" / "001.quorv";
    Result<BgraImage> expected =
        render_selection_bgra(*twin.app.text_engine, twin.app.edit.image, ui.region, state.objects, state.background);
    ASSERT_TRUE(expected) << expected.error().display();
    Result<BgraImage> picture = decode_png_file(file);
    ASSERT_TRUE(picture) << picture.error().display();
    EXPECT_EQ(differences(rgb_words(*picture), rgb_words(*expected)), std::vector<std::size_t>{})
        << "the editable image's picture";
    Result<DocumentToOpen> document = load_document(file);
    ASSERT_TRUE(document) << document.error().display();
    const Scene& scene = document->scene;
    // The frame is the whole output, so the objects keep the twin's coordinates.
    EXPECT_EQ(scene.frame_width, twin.app.edit.image.width);
    EXPECT_EQ(scene.region, region);
    const std::vector<SceneObject> numbered = numbered_from_one(state.objects);
    ASSERT_EQ(scene.objects.size(), numbered.size());
    for (std::size_t i = 0; i < numbered.size(); ++i)
        EXPECT_TRUE(objects_equal(scene.objects[i], numbered[i])) << "object " << i + 1 << " differs";
    EXPECT_EQ(scene.background, state.background);

    // Over the region the frame the image keeps is the capture, but blurred where the blur
    // lies. (Around the region it holds the compositor's cursor, which the twin's capture
    // lacks.)
    Result<BgraImage> frame = read_png_bgra(document->frame_png, scene.frame_width, scene.frame_height);
    ASSERT_TRUE(frame) << frame.error().display();
    const auto blur_object = std::find_if(state.objects.begin(), state.objects.end(), [](const SceneObject& object) {
        return std::holds_alternative<Blur>(object.kind);
    });
    ASSERT_NE(blur_object, state.objects.end());
    const Box blur = std::get<Blur>(blur_object->kind);
    const std::vector<std::uint32_t> kept = rgb_words(*frame), captured = rgb_words(twin.app.edit.image),
                                     finished = rgb_words(*expected);
    std::size_t not_captured = 0, not_blurred = 0;
    for (std::uint32_t y = 0; y < expected->height; ++y)
        for (std::uint32_t x = 0; x < expected->width; ++x) {
            const double fx = region.x0 + x, fy = region.y0 + y;
            const std::size_t at = std::size_t(fy) * frame->width + std::size_t(fx);
            if (fx >= blur.x0 && fx < blur.x1 && fy >= blur.y0 && fy < blur.y1)
                not_blurred += kept[at] != finished[std::size_t(y) * expected->width + x];
            else
                not_captured += kept[at] != captured[at];
        }
    EXPECT_EQ(not_captured, 0u) << "the kept frame is not the capture";
    EXPECT_EQ(not_blurred, 0u) << "the kept frame is not blurred as the picture is";

    // Reopened, with nothing selected, Ctrl+C copies the region and ends the editor.
    ChildProcess reopened = start_quorvelle({file.string()}, (home_ / "stderr").string());
    ASSERT_TRUE(wait_for(
        [&] {
            return shows_capture(o, {120, 300}, false) && shows_capture(o, {10, 10}, true);
        },
        30s, 50ms))
        << "the editable image did not reopen; " << editor_stderr();
    ASSERT_TRUE(keys.press({KEY_C}, VirtualKeyboard::Ctrl));
    ASSERT_EQ(reopened.wait_exit(20s), 0) << editor_stderr();
    Result<BgraImage> reopened_expected =
        render_selection_bgra(*twin.app.text_engine, *frame, ui.region, state.objects, state.background);
    ASSERT_TRUE(reopened_expected) << reopened_expected.error().display();
    Result<BgraImage> copied = clipboard_png();
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(differences(rgb_words(*copied), rgb_words(*reopened_expected)), std::vector<std::size_t>{});
}

// Keys sent as key codes under a keymap with the layout group active: the tool letters,
// Ctrl+Z and Ctrl+C work on the same keys whether that layout types Latin or Cyrillic
// letters, a text box takes what the layout types, and undoing everything leaves the bare
// region to copy.
struct LayoutCase {
    const char* name;
    const char* layouts;  // xkb layout names
    std::uint32_t group;  // the active one
    const char* typed;    // what the keys V, B, H type there
};

class WaylandSessionLayouts : public WaylandSession, public testing::WithParamInterface<LayoutCase> {};

TEST_P(WaylandSessionLayouts, LettersTypeAndUndoToTheStart) {
    const LayoutCase& c = GetParam();
    const Output& o = headless2;
    VirtualKeyboard keys(c.layouts, c.group);
    ASSERT_TRUE(keys.ready()) << "no virtual keyboard with " << c.layouts;
    WindowlessEditor twin(capture_of(o), capture_grid);
    const Spot rest{40, 40};
    ChildProcess editor = start_capture(o, rest);
    ASSERT_NO_FATAL_FAILURE(drag_region(o, {100, 100}, {500, 400}, &twin));
    const EditorUiState& ui = twin.app.edit.ui;

    ASSERT_TRUE(keys.press({KEY_R}));
    press_twin(twin, {vk('R'), std::nullopt});
    twin_drag(twin, o, {150, 150}, {250, 220});
    twin_move(twin, o, rest);  // the compositor draws its cursor into what it reads back
    ASSERT_EQ(ui.state.objects.size(), 1u);
    const Box rectangle = object_bounds(ui.state.objects[0]);
    const Box around_rectangle{rectangle.x0 - 12, rectangle.y0 - 12, rectangle.x1 + 12, rectangle.y1 + 12};
    ASSERT_TRUE(wait_for([&] { return shows_twin(twin, o, around_rectangle); }, 20s, 50ms))
        << "R did not choose the rectangle; " << last_difference_ << editor_stderr();
    ASSERT_TRUE(keys.press({KEY_T}));
    press_twin(twin, {vk('T'), std::nullopt});
    twin_click(twin, o, {300, 300});
    ASSERT_TRUE(keys.press({KEY_V, KEY_B, KEY_H, KEY_ESC}));
    // The twin types the layout's characters, one UTF-8 sequence per key.
    const std::string typed = c.typed;
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < typed.size();) {
        const std::size_t n = (static_cast<unsigned char>(typed[i]) & 0x80) ? 2 : 1;  // Latin or Cyrillic
        characters.push_back(typed.substr(i, n));
        i += n;
    }
    ASSERT_EQ(characters.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) press_twin(twin, {vk("VBH"[i]), characters[i]});
    press_twin(twin, {vk_escape, std::nullopt});
    twin_move(twin, o, rest);
    ASSERT_EQ(ui.state.objects.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<Text>(ui.state.objects[1].kind));
    ASSERT_EQ(std::get<Text>(ui.state.objects[1].kind).text, c.typed);

    // The stored text shows as the twin renders it: the keys typed the layout's letters.
    const Box text = object_bounds(ui.state.objects[1]);
    const Box around{text.x0 - 12, text.y0 - 12, text.x1 + 12, text.y1 + 12};
    ASSERT_TRUE(wait_for([&] { return shows_twin(twin, o, around); }, 20s, 50ms))
        << "the text does not show as \"" << c.typed << "\"; " << last_difference_ << editor_stderr();

    // Ctrl+Z three times: the text, the rectangle, then nothing left to undo.
    ASSERT_TRUE(keys.press({KEY_Z, KEY_Z, KEY_Z}, VirtualKeyboard::Ctrl));
    for (int i = 0; i < 3; ++i) press_twin(twin, {vk('Z'), std::nullopt, true});
    ASSERT_TRUE(ui.state.objects.empty());
    ASSERT_TRUE(
        wait_for([&] { return shows_twin(twin, o, around) && shows_twin(twin, o, around_rectangle); }, 20s, 50ms))
        << "undo left something drawn; " << last_difference_ << editor_stderr();
    // With nothing to copy inside the editor, Ctrl+C copies the picture.
    ASSERT_TRUE(keys.press({KEY_C}, VirtualKeyboard::Ctrl));
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    Result<BgraImage> copied = clipboard_png();
    ASSERT_TRUE(copied) << copied.error().display();
    ASSERT_EQ(copied->width, 800u);
    ASSERT_EQ(copied->height, 600u);
    EXPECT_EQ(differences(rgb_words(*copied), desktop_crop((o.x + 100) * capture_grid, 200, 800, 600)),
              std::vector<std::size_t>{});
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandSessionLayouts,
                         testing::Values(LayoutCase{"Latin", "us", 0, "vbh"},
                                         // The second group of us,ru is active: the letter keys
                                         // type Cyrillic and carry their US letters for shortcuts.
                                         LayoutCase{"Cyrillic", "us,ru", 1, "мир"}),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
