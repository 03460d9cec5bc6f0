// Whole editing sessions on a real X server, driven by xdotool as a user would: what is
// typed through dead keys lands in the text, and a document drawn, edited, undone and
// redone by pointer and keyboard comes back whole when its editable image is reopened.

#include <cmath>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/document/object_bounds.h"
#include "integration/x11/x11_editor_fixture.h"
#include "ui/view/interface_scale.h"

namespace qv::test {
namespace {

const Text* only_text(const Scene& scene) {
    const Text* found = nullptr;
    for (const SceneObject& object : scene.objects)
        if (const Text* text = std::get_if<Text>(&object.kind)) {
            if (found) return nullptr;
            found = text;
        }
    return found;
}

// Keys go as X key codes, so that the layout alone decides what they type.
struct DeadKeyCase {
    const char* name;
    const char* layout;  // setxkbmap arguments
    const char* keys;    // xdotool key arguments
    const char* typed;
};

// An editor started under a keyboard layout of the X server, with a region dragged.
class X11Layout : public X11Editor {
protected:
    void TearDown() override {
        run_capture("setxkbmap us");
        X11Editor::TearDown();
    }

    ChildProcess start_under(const char* layout) {
        int status = -1;
        run_capture(std::string("setxkbmap ") + layout, &status);
        EXPECT_EQ(status, 0) << layout;
        ChildProcess editor = start({"--capture"});
        expect_dimmed_editor_on_screen();
        drag_region(200, 200, 1000, 700);
        return editor;
    }

    // Escape stores an open text; Ctrl+Shift+S saves the editable image and ends the editor.
    // The document saved, or none.
    std::optional<Scene> save_editable(ChildProcess& editor) {
        run_capture("xdotool key Escape ctrl+shift+39");
        EXPECT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
        dismiss_confirmation();
        return read_document(home_ / "Pictures" / "001.quorv");
    }
};

class X11DeadKeys : public X11Layout, public testing::WithParamInterface<DeadKeyCase> {};

TEST_P(X11DeadKeys, ComposeIntoTheTextBox) {
    const DeadKeyCase& c = GetParam();
    ChildProcess editor = start_under(c.layout);
    run_capture("xdotool key 28 mousemove 400 300 click 1");  // T: the text tool, then a new text
    run_capture(std::string("xdotool key ") + c.keys);
    const std::optional<Scene> scene = save_editable(editor);
    ASSERT_TRUE(scene) << editor_stderr();
    const Text* text = only_text(*scene);
    ASSERT_TRUE(text) << scene->objects.size() << " objects";
    EXPECT_EQ(text->text, c.typed);
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11DeadKeys,
                         testing::Values(
                             // US international: the apostrophe key is a dead acute, with Shift a dead diaeresis; a
                             // dead key before a space types the accent's own character.
                             DeadKeyCase{"UsInternational", "us -variant intl", "48 26 shift+48 30 48 65 38", "éü'a"},
                             // German: the key left of 1 is a dead circumflex, the key left of Backspace a dead acute.
                             DeadKeyCase{"German", "de", "49 38 21 26", "âé"},
                             // French: the key right of P is a dead circumflex, with Shift a dead diaeresis.
                             DeadKeyCase{"French", "fr", "34 26 shift+34 24", "êä"}),
                         [](const testing::TestParamInfo<DeadKeyCase>& info) { return std::string(info.param.name); });

// Letters that a Latin layout types with AltGr or through a dead key are letters of their
// own: pressed with the rectangle tool on they choose no other tool, and in a text they type
// themselves. On a layout with no Latin letters the same keys reach the tools by the Latin
// letter they carry.
struct LayoutLetterCase {
    const char* name;
    const char* layout;  // setxkbmap arguments
    const char* keys;    // xdotool key arguments: pressed with the rectangle tool on, then in a text
    const char* typed;
    bool chooses_ellipse;  // the keys choose the ellipse tool
};

class X11LayoutLetters : public X11Layout, public testing::WithParamInterface<LayoutLetterCase> {};

TEST_P(X11LayoutLetters, ChooseNoToolOnLatinLayoutsAndTypeThemselves) {
    const LayoutLetterCase& c = GetParam();
    ChildProcess editor = start_under(c.layout);
    run_capture(std::string("xdotool key 27 ") + c.keys);  // R: the rectangle tool, then the letters
    run_capture("xdotool mousemove 300 300 mousedown 1 mousemove 380 350 mousemove 450 400 mouseup 1");
    run_capture("xdotool key 28 mousemove 700 500 click 1");  // T: the text tool, then a new text
    run_capture(std::string("xdotool key ") + c.keys);
    const std::optional<Scene> scene = save_editable(editor);
    ASSERT_TRUE(scene) << editor_stderr();
    ASSERT_EQ(scene->objects.size(), 2u);
    if (c.chooses_ellipse)
        EXPECT_TRUE(std::holds_alternative<Ellipse>(scene->objects[0].kind)) << scene->objects[0].kind.index();
    else
        EXPECT_TRUE(std::holds_alternative<Rectangle>(scene->objects[0].kind)) << scene->objects[0].kind.index();
    const Text* text = only_text(*scene);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, c.typed);
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11LayoutLetters,
                         testing::Values(
                             // Polish: AltGr with E and A types ę and ą.
                             LayoutLetterCase{"Polish", "pl", "ISO_Level3_Shift+26 ISO_Level3_Shift+38", "ęą", false},
                             // German: a dead circumflex before E, and AltGr with M typing µ.
                             LayoutLetterCase{"German", "de", "49 26 ISO_Level3_Shift+58", "êµ", false},
                             // French: a dead circumflex before E, a dead diaeresis before A.
                             LayoutLetterCase{"French", "fr", "34 26 shift+34 24", "êä", false},
                             // Russian and Greek: the key of C types с and ψ, and chooses the ellipse tool.
                             LayoutLetterCase{"Russian", "ru", "54", "с", true},
                             LayoutLetterCase{"Greek", "gr", "54", "ψ", true}),
                         [](const testing::TestParamInfo<LayoutLetterCase>& info) {
                             return std::string(info.param.name);
                         });

bool near(double a, double b) { return std::fabs(a - b) <= 1.5; }

// What a reopened document must keep of each object: its kind, colour and place.
void expect_same_object(const SceneObject& a, const SceneObject& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.kind.index(), b.kind.index()) << "object " << a.id;
    EXPECT_EQ(a.color, b.color) << "object " << a.id;
    EXPECT_EQ(a.width, b.width) << "object " << a.id;
    const Box ba = object_bounds(a), bb = object_bounds(b);
    EXPECT_TRUE(near(ba.x0, bb.x0) && near(ba.y0, bb.y0) && near(ba.x1, bb.x1) && near(ba.y1, bb.y1))
        << "object " << a.id << " moved";
    if (std::holds_alternative<Text>(a.kind) && std::holds_alternative<Text>(b.kind)) {
        EXPECT_EQ(std::get<Text>(a.kind).text, std::get<Text>(b.kind).text);
    }
}

bool pixel_near(int x, int y, std::uint32_t rgb) {
    std::vector<std::uint32_t> p = read_x11_screen(x, y, 1, 1);
    if (p.size() != 1) return false;
    for (int shift : {0, 8, 16})
        if (std::abs(int((p[0] >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 48) return false;
    return true;
}

constexpr Rgb red{0xED, 0x4F, 0x5C}, yellow{0xFA, 0xC0, 0x42}, blue{0x50, 0x99, 0xF4};

TEST_F(X11Editor, SessionDrawsEditsAndReopensItsEditableImage) {
    ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 1000, 700);
    // Draw: a rectangle in the first colour; then in blue a circle (drawn from its centre), an
    // arrow, a pen stroke two wheel notches wider and a text.
    run_capture("xdotool key 1 r mousemove 300 300 mousedown 1 mousemove 380 350 mousemove 450 400 mouseup 1");
    run_capture("xdotool key 4 c mousemove 580 360 mousedown 1 mousemove 610 360 mousemove 640 360 mouseup 1");
    run_capture("xdotool key a mousemove 300 500 mousedown 1 mousemove 450 520 mousemove 600 550 mouseup 1");
    run_capture(
        "xdotool key p click 4 click 4 mousemove 700 300 mousedown 1 mousemove 720 330 mousemove 750 350 mousemove 800 "
        "320 "
        "mouseup 1");
    run_capture("xdotool key t mousemove 700 500 click 1 type Hi");
    run_capture("xdotool key Escape");
    // The ellipse in blue shows before the editing starts.
    ASSERT_TRUE(wait_for([] { return pixel_near(520, 360, 0x5099F4); })) << editor_stderr();

    // Edit: the rectangle turns yellow and moves right by 3 × 10 px; the ellipse is deleted.
    // Undo brings the ellipse back and takes one move away; redo does the move again.
    run_capture("xdotool key v mousemove 300 350 click 1 key 2 shift+Right shift+Right shift+Right");
    run_capture("xdotool mousemove 520 360 click 1 key Delete");
    ASSERT_TRUE(wait_for([&] { return !pixel_near(520, 360, 0x5099F4); })) << "the ellipse was not deleted";
    run_capture("xdotool key ctrl+z ctrl+z ctrl+y");
    ASSERT_TRUE(wait_for([] { return pixel_near(520, 360, 0x5099F4); })) << "undo did not bring the ellipse back";
    run_capture("xdotool key ctrl+shift+s");
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();

    const fs::path file = home_ / "Pictures" / "001.quorv";
    const std::optional<Scene> saved = read_document(file);
    ASSERT_TRUE(saved) << editor_stderr();
    ASSERT_EQ(saved->objects.size(), 5u);
    const std::vector<SceneObject>& o = saved->objects;
    EXPECT_TRUE(std::holds_alternative<Rectangle>(o[0].kind));
    EXPECT_TRUE(std::holds_alternative<Ellipse>(o[1].kind));
    EXPECT_TRUE(std::holds_alternative<Arrow>(o[2].kind));
    EXPECT_TRUE(std::holds_alternative<Stroke>(o[3].kind));
    ASSERT_TRUE(std::holds_alternative<Text>(o[4].kind));
    EXPECT_EQ(std::get<Text>(o[4].kind).text, "Hi");
    EXPECT_EQ(o[0].color, yellow);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(o[i].color, blue) << "object " << i;
    EXPECT_EQ(o[2].width, o[0].width);
    EXPECT_EQ(o[3].width, step_stroke_width(2, o[0].width));
    const Rectangle& rect = std::get<Rectangle>(o[0].kind);
    EXPECT_TRUE(near(std::min(rect.x0, rect.x1), 330) && near(std::max(rect.x0, rect.x1), 480))
        << rect.x0 << ".." << rect.x1;
    EXPECT_TRUE(near(std::min(rect.y0, rect.y1), 300) && near(std::max(rect.y0, rect.y1), 400));
    const Box ellipse = object_bounds(o[1]);
    EXPECT_TRUE(near(ellipse.x0, 520) && near(ellipse.x1, 640) && near(ellipse.y0, 300) && near(ellipse.y1, 420))
        << ellipse.x0 << ".." << ellipse.x1;

    // Reopened, the objects show again and stay editable: a new rectangle joins them, and a
    // save writes the document back in place.
    dismiss_confirmation();
    ChildProcess reopened = start({file.string()});
    ASSERT_TRUE(wait_for([] { return pixel_near(330, 350, 0xFAC042) && pixel_near(520, 360, 0x5099F4); }, 15s))
        << "the reopened document does not show its objects; " << editor_stderr();
    expect_editor_focused();
    run_capture("xdotool key 1 r mousemove 800 550 mousedown 1 mousemove 850 600 mousemove 900 650 mouseup 1");
    run_capture("xdotool key ctrl+s");
    ASSERT_EQ(reopened.wait_exit(20s), 0) << editor_stderr();
    dismiss_confirmation();
    EXPECT_FALSE(fs::exists(home_ / "Pictures" / "002.quorv"));

    const std::optional<Scene> rewritten = read_document(file);
    ASSERT_TRUE(rewritten);
    ASSERT_EQ(rewritten->objects.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) expect_same_object(rewritten->objects[i], saved->objects[i]);
    EXPECT_TRUE(std::holds_alternative<Rectangle>(rewritten->objects[5].kind));
    EXPECT_EQ(rewritten->objects[5].color, red);
    EXPECT_GT(rewritten->objects[5].id, saved->last_id);
}

}  // namespace
}  // namespace qv::test
