// The editor repaints only where a frame changed and presents only that: after every step of
// an editing session the frame must equal one drawn from nothing, and the screen the frame.

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/editor/editor_events.h"
#include "linux/editor/editor_fixture.h"
#include "linux/editor/editor_frame_damage.h"
#include "support/crowded_scene.h"
#include "support/desktop/idle_loop.h"
#include "support/wait.h"
#include "ui/text/text_box.h"
#include "ui/toolbar/toolbar_layout.h"
#include "ui/toolbar/wake_ups.h"

namespace qv {
namespace editor_frame_damage_test {

using namespace test;

class FixedWindow final : public shell::Window {
public:
    FixedWindow(std::uint32_t w, std::uint32_t h) : size_{w, h} {}
    shell::WindowId id() const override { return shell::WindowId{1}; }
    shell::PhysicalSize inner_size() const override { return size_; }
    double scale_factor() const override { return 1.0; }
    std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
    void request_redraw() override { ++redraws; }
    void set_full_screen(std::optional<shell::FullScreen>) override {}
    void set_cursor(shell::NamedCursor) override {}
    void set_custom_cursor(const std::shared_ptr<shell::CustomCursor>&) override {}

    int redraws = 0;

private:
    shell::PhysicalSize size_;
};

// One buffer that always holds what was presented last: the screen.
class Screen final : public Presenter {
public:
    std::vector<std::uint32_t> words;
    std::uint32_t width = 0, height = 0;

    Status resize(std::uint32_t w, std::uint32_t h) override {
        if (w != width || h != height) words.assign(std::size_t{w} * h, 0xDEAD'BEEF);
        width = w;
        height = h;
        return {};
    }
    Result<PresentBuffer> acquire_buffer() override { return PresentBuffer{words, width, height, 1, words}; }
    Status present(PixelRect) override { return {}; }
};

// Pixels where the screen does not show the frame.
std::size_t stale_pixels(const Screen& screen, const Pixmap& frame) {
    std::size_t stale = 0;
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x)
            if (screen.words[std::size_t{y} * screen.width + x] != pixel(frame, x, y)) ++stale;
    return stale;
}

std::size_t differing_pixels(const Pixmap& a, const Pixmap& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        if (std::memcmp(a.pixels.data() + i, b.pixels.data() + i, 4) != 0) ++differ;
    return differ;
}

struct PresentingEditor : Editor {
    Screen* screen = nullptr;

    PresentingEditor() {
        app.display.window = std::make_unique<FixedWindow>(800, 600);
        auto presenter = std::make_unique<Screen>();
        screen = presenter.get();
        app.display.presenter = std::move(presenter);
        // A blinking caret would make two frames drawn a moment apart differ.
        app.frames.caret_blink.period.reset();
        app.frames.buffer = *capture_to_rgba(app.edit.image);
        state().tool = Tool::Select;
    }

    // Draws the next frame after the last one and checks it against a frame drawn from
    // nothing, then goes on from the frame drawn in parts.
    void check(const std::string& step) {
        SCOPED_TRACE(step);
        // Interface animations run on the clock and a frame may start one: frames are drawn
        // until one shows none, as two frames a moment apart must not differ. The frame reads
        // the clock after `drawn_from`, so an animation idle then was idle in the frame too,
        // however long the frame took to draw.
        ASSERT_TRUE(wait_for(
            [&] {
                const MonotonicInstant drawn_from = shell::Clock::now();
                EXPECT_TRUE(render_editor_frame(app));
                EXPECT_EQ(stale_pixels(*screen, app.frames.buffer), 0u) << "the screen missed part of the change";
                return !interface_wake_delay(app.edit.ui, drawn_from);
            },
            std::chrono::seconds(10), std::chrono::milliseconds(16)));
        const Pixmap in_parts = app.frames.buffer;
        const DrawnFrame memory = app.frames.drawn;
        app.frames.drawn = DrawnFrame{};
        ASSERT_TRUE(render_editor_frame(app));
        EXPECT_EQ(differing_pixels(in_parts, app.frames.buffer), 0u) << "the frame drawn in parts differs";
        app.frames.drawn = memory;
        app.frames.buffer = in_parts;
    }

    std::uint64_t add(SceneObject object) {
        object.id = ++state().last_id;
        state().objects.push_back(std::move(object));
        return state().last_id;
    }
    SceneObject& object(std::uint64_t id) { return *find_object_mut(id); }
    SceneObject* find_object_mut(std::uint64_t id) {
        for (SceneObject& o : state().objects)
            if (o.id == id) return &o;
        return nullptr;
    }
};

Stroke wave(double x, double y, bool highlight) {
    Stroke s;
    for (int k = 0; k < 30; ++k) s.points.push_back({x + k * 4, y + 12 * std::sin(k * 0.4)});
    s.highlight = highlight;
    return s;
}

TEST(EditorFrameDamage, EveryStepOfASessionEqualsAFrameDrawnFromNothing) {
    PresentingEditor e;
    const std::uint64_t target = e.add_rect({200, 200, 300, 260}, {0xED, 0x4F, 0x5C});
    e.add({.kind = Ellipse{{260, 230, 380, 320}}, .color = {0x40, 0xC7, 0x80}});
    e.add({.kind = wave(220, 330, false), .color = {0x50, 0x99, 0xF4}});
    e.add({.kind = wave(210, 240, true), .color = {0xFA, 0xC0, 0x42}});
    e.add({.kind = Arrow{.end = EndAttachment{target, 0.5, 0.0}, .from = {480, 150}, .to = {300, 230}, .head = true},
           .color = {0x1C, 0x1F, 0x28}});
    e.add(
        {.kind = Text{.text = "Note", .at = {420, 300}, .size = 24, .extent = {50, 29}}, .color = {0x50, 0x99, 0xF4}});
    e.add({.kind = Text{.label = LabelMode{}, .text = "Boxed", .at = {420, 380}, .size = 20, .extent = {56, 24}},
           .color = {0xFA, 0xC0, 0x42}});
    const std::uint64_t filled = e.add_rect({520, 380, 660, 480}, {0x40, 0xC7, 0x80});
    const std::uint64_t hole = e.add_rect({560, 410, 600, 440}, {0xED, 0x4F, 0x5C});
    e.object(filled).fill = {FillEntry{{0x50, 0x99, 0xF4}, {hole}}};
    const std::uint64_t blur = e.add({.kind = Blur{{120, 420, 220, 480}}});
    // Turned texts, whose glyphs are resampled to the turn, and a small shape over them that
    // changes: the area painted again cuts across them.
    e.add({.kind =
               Text{.label = LabelMode{}, .text = "Turned box text", .at = {250, 120}, .size = 30, .extent = {200, 36}},
           .color = {0xFA, 0xC0, 0x42},
           .rotation = 0.5});
    e.add({.kind = Text{.text = "Turned text", .at = {300, 160}, .size = 30, .extent = {160, 36}},
           .color = {0x50, 0x99, 0xF4},
           .rotation = -0.4});
    const std::uint64_t over_turned = e.add_rect({330, 150, 345, 160}, {0xED, 0x4F, 0x5C}, 2);

    // Selects the object and moves it ten pixels with Shift+Left.
    auto nudge_left = [&](std::uint64_t id) {
        e.state().selected_ids = {id};
        e.key(kLeft, std::nullopt, false, true);
    };
    // Each step changes the editor as a user would, then the next frame is checked.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"the first frame", [] {}},
        {"a small shape over the turned texts changes colour",
         [&] {
             e.object(over_turned).color = {1, 2, 3};
         }},
        {"it moves over them", [&] { nudge_left(over_turned); }},
        {"a press on the rectangle's edge selects it", [&] { handle_left_press(e.app, e.loop, 200, 230); }},
        {"a drag moves it, the attached arrow and the highlight over it stay",
         [&] { handle_pointer_move(e.app, 240, 250); }},
        {"the drag goes on", [&] { handle_pointer_move(e.app, 330, 150); }},
        {"the release ends the drag", [&] { handle_left_release(e.app, 330, 150); }},
        {"hovering another object outlines it", [&] { handle_pointer_move(e.app, 380, 275); }},
        {"the arrow keys move the selection", [&] { e.key(kLeft, std::nullopt, false, true); }},
        {"the shape cutting a hole into a fill moves", [&] { nudge_left(hole); }},
        {"the blur region moves", [&] { nudge_left(blur); }},
        {"a deleted object leaves no trace",
         [&] {
             e.state().selected_ids = {target};
             e.key(kDelete);
         }},
        {"undo brings it back", [&] { e.key('Z', std::nullopt, true); }},
        {"two overlapping objects change places in the stacking",
         [&] { std::swap(e.state().objects[0], e.state().objects[1]); }},
        {"a background fill goes under everything",
         [&] {
             e.state().background = {FillEntry{{0xF5, 0xF5, 0xF8}, {hole}}};
         }},
        {"the hole in the background fill moves", [&] { nudge_left(hole); }},
        {"a text box opens and takes letters",
         [&] {
             e.state().selected_ids.clear();
             e.key('B');
             e.drag({600, 200}, {600, 200});
             e.type("MM");
         }},
        {"more letters", [&] { e.type("xy"); }},
        {"escape stores the text", [&] { e.key(kEsc); }},
        {"the region grows",
         [&] {
             e.app.edit.ui.region = Box{80.5, 90.25, 720.75, 519.5};
         }},
        {"the status line appears", [&] { e.app.status_message = "Saved nothing"; }},
        {"the status line goes", [&] { e.app.status_message.reset(); }},
        {"an object away from the interface changes colour",
         [&] {
             e.state().objects[1].color = {1, 2, 3};
         }},
        {"an object appears under the toolbar",
         [&] {
             e.add_rect({0, 500, 800, 600}, {0x40, 0xC7, 0x80}, 9);
         }},
        {"it changes colour there",
         [&] {
             e.state().objects.back().color = {0xED, 0x4F, 0x5C};
         }},
        {"the background fill is taken away", [&] { e.state().background.clear(); }},
        {"the region's bottom edge moves down", [&] { e.app.edit.ui.region->y1 = 560.25; }},
        {"the region moves by a fraction of a pixel",
         [&] {
             e.app.edit.ui.region = Box{81.2, 90.6, 721.45, 560.5};
         }},
        {"the region shrinks on every side",
         [&] {
             e.app.edit.ui.region = Box{150, 140, 600.5, 450};
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        e.check(name);
        if (HasFatalFailure()) return;
    }
}

// With many objects the frame beneath the interface is kept, and a frame copies from there
// the objects that did not change: hovering, a selection box and a shape drawn over them
// paint only what is above. Every step must still give the frame drawn from nothing, the
// steps that change what the copy holds (an object in it moved, deleted or restacked, a fill
// whose hole moved, the dimming moved) most of all.
TEST(EditorFrameDamage, FramesCopiedFromTheKeptObjectsEqualFramesDrawnFromNothing) {
    PresentingEditor e;
    // Every kind of object over the upper part of the region, hair-thin lines across it
    // every few rows, so that any area cuts many; the strip below stays empty.
    std::vector<std::uint32_t> rows;
    for (std::uint32_t y = 7; y < 400; y += 13) rows.push_back(y);
    std::vector<SceneObject>& objects = e.state().objects;
    objects = crowded_scene(800, 400, rows);
    e.state().last_id = objects.size();
    std::uint64_t hole = 0;
    for (const SceneObject& o : objects)
        if (!o.fill.empty()) hole = o.fill.front().ids.front();
    ASSERT_NE(hole, 0u);
    // An arrow nothing is attached to, with nothing changing around it when it goes.
    std::uint64_t lone = 0;
    for (const SceneObject& o : objects)
        if (std::holds_alternative<Arrow>(o.kind) && o.id < 10) lone = o.id;
    ASSERT_NE(lone, 0u);
    // Short arrows in a grid over them, each one's end attached to the next.
    std::vector<std::uint64_t> chain;
    for (int k = 0; k < 200; ++k) {
        const double x = 410 + (k % 20) * 17.5, y = 130 + (k / 20) * 17.25;
        chain.push_back(e.add({.kind = Arrow{.end = EndAttachment{e.state().last_id + 2, 0.5, -0.5},
                                             .from = {x, y},
                                             .to = {x + 12, y + 11},
                                             .head = true},
                               .color = {0x1C, 0x1F, 0x28},
                               .width = 1.5}));
    }
    std::get<Arrow>(objects.back().kind).end.reset();
    // A blur region beneath everything and one in the middle of the list.
    objects.insert(objects.begin(), SceneObject{.id = ++e.state().last_id, .kind = Blur{{150, 120, 330, 260}}});
    const std::uint64_t blur = ++e.state().last_id;
    objects.insert(objects.begin() + std::ptrdiff_t(objects.size() / 2),
                   SceneObject{.id = blur, .kind = Blur{{500, 300, 690, 380}}});
    const std::uint64_t middle = chain[90];

    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"the first frame", [] {}},
        {"hovering an object outlines it", [&] { handle_pointer_move(e.app, 300, 200); }},
        {"hovering another", [&] { handle_pointer_move(e.app, 432, 150); }},
        {"a selection box opens in the empty strip", [&] { handle_left_press(e.app, e.loop, 600, 485); }},
        {"it grows over the objects", [&] { handle_pointer_move(e.app, 380, 250); }},
        {"it grows over most of them", [&] { handle_pointer_move(e.app, 130, 120); }},
        {"the release selects them", [&] { handle_left_release(e.app, 130, 120); }},
        {"a rectangle is drawn over them",
         [&] {
             e.state().selected_ids.clear();
             e.state().tool = Tool::Rectangle;
             handle_left_press(e.app, e.loop, 140, 130);
             handle_pointer_move(e.app, 380, 330);
         }},
        {"it grows", [&] { handle_pointer_move(e.app, 660, 470); }},
        {"it shrinks", [&] { handle_pointer_move(e.app, 300, 200); }},
        {"the release keeps it", [&] { handle_left_release(e.app, 300, 200); }},
        {"a highlighter stroke goes over them",
         [&] {
             e.state().tool = Tool::Highlighter;
             handle_left_press(e.app, e.loop, 120, 300);
             handle_pointer_move(e.app, 400, 200);
             handle_pointer_move(e.app, 680, 330);
             handle_left_release(e.app, 680, 330);
         }},
        {"an arrow in the middle of the chain is dragged: the one attached to it follows",
         [&] {
             e.state().tool = Tool::Select;
             e.state().selected_ids = {middle};
             const Point from = std::get<Arrow>(e.object(middle).kind).from;
             handle_left_press(e.app, e.loop, from.x + 1, from.y + 1);
             handle_pointer_move(e.app, from.x + 40, from.y + 25);
         }},
        {"the drag goes on", [&] { handle_pointer_move(e.app, 200, 420); }},
        {"the release ends it", [&] { handle_left_release(e.app, 200, 420); }},
        {"it is deleted",
         [&] {
             e.state().selected_ids = {middle};
             e.key(kDelete);
         }},
        {"undo brings it back", [&] { e.key('Z', std::nullopt, true); }},
        {"a lone arrow beneath is deleted",
         [&] {
             e.state().selected_ids = {lone};
             e.key(kDelete);
         }},
        {"hovering the rectangle drawn over them", [&] { handle_pointer_move(e.app, 140, 165); }},
        {"the ellipse cutting a hole into a fill beneath moves",
         [&] {
             e.state().selected_ids = {hole};
             e.key(kLeft, std::nullopt, false, true);
         }},
        {"two objects at the bottom change places", [&] { std::swap(objects[1], objects[2]); }},
        {"the region's bottom edge moves up over the objects", [&] { e.app.edit.ui.region->y1 = 380.5; }},
        {"and back", [&] { e.app.edit.ui.region->y1 = 500; }},
        {"the blur region in the middle moves",
         [&] {
             e.state().selected_ids = {blur};
             e.key(kLeft, std::nullopt, false, true);
         }},
        {"an object near the bottom changes colour",
         [&] {
             objects[3].color = {1, 2, 3};
         }},
        {"a text beneath opens for editing and takes letters: the stored one is not drawn",
         [&] {
             e.state().selected_ids.clear();
             std::size_t index = 0;
             while (!std::holds_alternative<Text>(objects[index].kind)) ++index;
             open_text_object(e.app.edit.ui, *e.app.text_engine, index, std::get<Text>(objects[index].kind).at);
             e.type("zz");
         }},
        {"escape stores it", [&] { e.key(kEsc); }},
        {"a text box opens over them and takes letters",
         [&] {
             e.state().selected_ids.clear();
             e.key('B');
             e.drag({450, 200}, {450, 200});
             e.type("MM");
         }},
        {"escape stores the text", [&] { e.key(kEsc); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        e.check(name);
        if (HasFatalFailure()) return;
        // Otherwise every frame after the first would paint all objects again and prove nothing.
        EXPECT_GT(e.app.frames.drawn.below_count, 0u) << name << ": the frame kept beneath the interface went";
    }
}

TEST(EditorFrameDamage, AnObjectFollowsWhatItIsDrawnFrom) {
    DrawnFrame memory;
    SceneObject target{.id = 1, .kind = Rectangle{{0, 0, 10, 10}}};
    SceneObject arrow{.id = 2, .kind = Arrow{.end = EndAttachment{1, 0, 0}, .to = {20, 20}}};
    SceneObject filled{.id = 3, .kind = Rectangle{{0, 0, 50, 50}}, .fill = {FillEntry{{1, 2, 3}, {4}}}};
    SceneObject hole{.id = 4, .kind = Rectangle{{5, 5, 8, 8}}};
    SceneObject plain{.id = 5, .kind = Ellipse{{0, 0, 4, 4}}};
    memory.objects = {target, arrow, filled, hole, plain};
    memory.drawn.assign(5, true);
    memory.object_ink.assign(5, PixelRect{});
    const std::vector<bool> drawn(5, true);

    struct Case {
        std::string what;
        std::function<void(std::vector<SceneObject>&)> change;
        std::vector<char> changed;
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, {0, 0, 0, 0, 0}},
        {"the target moves: the attached arrow follows",
         [](auto& o) { std::get<Rectangle>(o[0].kind).x0 = 1; },
         {1, 1, 0, 0, 0}},
        {"the hole moves: the fill around it follows",
         [](auto& o) { std::get<Rectangle>(o[3].kind).x0 = 6; },
         {0, 0, 1, 1, 0}},
        {"a colour change",
         [](auto& o) {
             o[4].color = {9, 9, 9};
         },
         {0, 0, 0, 0, 1}},
        {"the last object goes to the bottom",
         [](auto& o) { std::rotate(o.begin(), o.end() - 1, o.end()); },
         {0, 1, 1, 1, 1}},
        {"the first object goes to the top: the arrow attached to it follows",
         [](auto& o) { std::rotate(o.begin(), o.begin() + 1, o.end()); },
         {1, 0, 0, 0, 1}},
        {"a new object on top",
         [](auto& o) {
             o.push_back(SceneObject{.id = 6, .kind = Ellipse{{1, 1, 2, 2}}});
         },
         {0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SceneObject> objects = memory.objects;
        c.change(objects);
        EXPECT_EQ(object_changes(memory, objects, drawn).changed, c.changed);
    }

    // The old paint of a removed object is wiped, and so is that of what followed it.
    std::vector<SceneObject> without_hole = {target, arrow, filled, plain};
    const ObjectChanges removed = object_changes(memory, without_hole, std::vector<bool>(4, true));
    EXPECT_EQ(removed.changed, (std::vector<char>{0, 0, 1, 0}));
    EXPECT_EQ(removed.replaced, (std::vector<char>{0, 0, 1, 1, 0}));
}

// A frame that took longer than a fade it shows drew the fade mid-way: once the fade has
// ended the loop owes it exactly one more frame, and then rests.
TEST(EditorFrameLoop, AFadeOutlastedByItsFrameGetsOneMoreFrame) {
    using namespace std::chrono_literals;
    PresentingEditor e;
    EditorUiState& ui = e.app.edit.ui;
    ui.region = Box{100, 100, 500, 400};
    ui.selecting_region = false;
    std::optional<ToolbarItem> close;
    for (const ToolbarItem& item : layout_toolbar(ui))
        if (item.action.kind == ActionKind::Close) close = item;
    ASSERT_TRUE(close);
    IdleLoop loop;
    auto& window = static_cast<FixedWindow&>(*e.app.display.window);
    ASSERT_TRUE(render_editor_frame(e.app));
    editor_before_wait(e.app, loop);

    // The frame is drawn 20 ms into the close button's tooltip fading out; the loop looks
    // again 200 ms later, as if the frame had taken that long.
    ui.tooltip_fade = TooltipFade{shell::Clock::now() - 20ms, TooltipItem{close->action, close->square}, 1.0f};
    ASSERT_TRUE(render_editor_frame(e.app));
    ASSERT_TRUE(e.app.frames.last_frame_at);
    ui.tooltip_fade->start -= 200ms;
    *e.app.frames.last_frame_at -= 200ms;
    const int before = window.redraws;
    editor_before_wait(e.app, loop);
    EXPECT_EQ(window.redraws, before + 1) << "the end of the fade never got its frame";
    editor_before_wait(e.app, loop);
    EXPECT_EQ(window.redraws, before + 1) << "the end is owed one frame, not one per wake";
    ASSERT_TRUE(render_editor_frame(e.app));
    editor_before_wait(e.app, loop);
    EXPECT_EQ(window.redraws, before + 1) << "after the fade's last frame the loop rests";
}

}  // namespace editor_frame_damage_test
}  // namespace qv
