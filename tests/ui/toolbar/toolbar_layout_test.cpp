/*
 * Checks layout_toolbar, which turns the editor state into positioned ToolbarItems split into a
 * tools group (0) and a commands group (1), along with the hit tests find_item_at and
 * toolbar_contains. Each test builds an editor through the shared fixture, lays out the toolbar,
 * and inspects item bounds, flags and labels. group and block filter and measure one group.
 */
#include "ui/toolbar/toolbar_layout.h"

#include <gtest/gtest.h>

#include "ui/editor_app_fixture.h"

#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"

namespace qv {
namespace {

EditorUiState app_on(double w, double h, double scale, Box region) { return test::editor_app(w, h, scale, region); }

std::vector<ToolbarItem> group(const std::vector<ToolbarItem>& items, std::uint8_t g) {
    std::vector<ToolbarItem> out;
    for (const auto& i : items)
        if (i.group == g) out.push_back(i);
    return out;
}

// g 0 gives the tools block and any other value the commands block; the asked group must be
// present in items, since its optional bound is read directly.
Box block(const std::vector<ToolbarItem>& items, std::uint8_t g, double s) {
    const auto bounds = toolbar_group_bounds(items, s);
    return g == 0 ? *bounds.tools : *bounds.commands;
}

// In 'beside', the region's right edge 900 plus an 8 gap puts the 40-wide tool column at x0 908,
// with its bottom at the region's 700. The commands start 8 below, at y 708, and end at 900. In
// 'full', the tools end 8 from the monitor's right edge at 1912, and their bottom 1024 sits 8
// above the commands' top 1032. In 'left', the tools end at 992, 8 before the region's 1000.
TEST(ToolbarLayout, PlacementBranches) {
    struct Case {
        const char* name;
        double w, h, scale;
        Box region;
        Box tools;
        Box commands;
    };
    const std::vector<Case> cases = {
        // Room everywhere: tools right of the region, bottom-aligned; commands below, right-aligned.
        {"beside", 1920, 1080, 1, {100, 100, 900, 700}, {908, 340, 948, 700}, {380, 708, 900, 748}},
        // The region fills the monitor: both blocks go inside, and the tools move above the commands.
        {"full", 1920, 1080, 1, {0, 0, 1920, 1080}, {1872, 664, 1912, 1024}, {1396, 1032, 1916, 1072}},
        // No room to the right: the tools go left of the region.
        {"left", 1920, 1080, 1, {1000, 100, 1900, 700}, {952, 340, 992, 700}, {1380, 708, 1900, 748}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorUiState app = app_on(c.w, c.h, c.scale, c.region);
        const auto items = layout_toolbar(app);
        ASSERT_EQ(group(items, 0).size(), 11u);
        ASSERT_EQ(group(items, 1).size(), 16u);
        EXPECT_EQ(block(items, 0, c.scale), c.tools);
        EXPECT_EQ(block(items, 1, c.scale), c.commands);
    }
}

// Block width is 5 of padding per side plus a 32 pitch per column, minus the last 2 of gap.
// Sixteen columns give 5 + 15·32 + 30 + 5 = 520, and eight columns on the narrow monitor give 264.
// Rows add the same way, so two rows are 30 + 32 + 10 = 72 tall, and at scale 2 every figure
// doubles.
TEST(ToolbarLayout, CommandColumnsFollowTheMonitorWidth) {
    struct Case {
        double w, scale;
        double block_w, block_h;
    };
    const std::vector<Case> cases = {
        {1920, 1, 520, 40},
        {1920, 2, 1040, 80},  // 28 columns fit at scale 2: still one row
        {300, 1, 264, 72},    // 8 per row: two rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * c.scale);
        EditorUiState app = app_on(c.w, 1080, c.scale, {10, 10, c.w - 10, 500});
        const auto items = layout_toolbar(app);
        const Box b = block(items, 1, c.scale);
        EXPECT_DOUBLE_EQ(b.x1 - b.x0, c.block_w);
        EXPECT_DOUBLE_EQ(b.y1 - b.y0, c.block_h);
        // Buttons are 30 × scale squares on a 32 × scale pitch, filled row by row.
        const auto commands = group(items, 1);
        EXPECT_DOUBLE_EQ(commands[0].square.x1 - commands[0].square.x0, 30 * c.scale);
        EXPECT_DOUBLE_EQ(commands[1].square.x0 - commands[0].square.x0, 32 * c.scale);
        EXPECT_DOUBLE_EQ(commands[0].square.x0 - b.x0, 5 * c.scale);
    }
}

TEST(ToolbarLayout, CommandsAboveTheRegionStepLeftOfTheControls) {
    // The region ends 20 above the monitor's bottom, too little for the 40-tall command block
    // below it, so the block goes above. Its right edge then stops short of the region's 900.
    EditorUiState app = app_on(1920, 1080, 1, {100, 500, 900, 1060});
    const auto items = layout_toolbar(app);
    const Box commands = block(items, 1, 1);
    const Box controls = *selection_controls_bounds(layout_selection_controls(app));
    EXPECT_EQ(commands.y1, 492);  // 8 above the region
    EXPECT_EQ(commands.x1, controls.x0 - 8);
    EXPECT_LT(commands.x1, 900);
}

// Each block restores the tool or mini_toolbar it changed, so the next block starts from the
// default layout. fill_mode and the redo entry from the last block stay set.
TEST(ToolbarLayout, ContentsAndStates) {
    EditorUiState app = app_on(1920, 1080, 1, {100, 100, 900, 700});
    {  // the text-box tool adds the two colour targets before the first colour
        app.state.tool = Tool::TextBox;
        const auto commands = group(layout_toolbar(app), 1);
        ASSERT_EQ(commands.size(), 18u);
        EXPECT_EQ(commands[1].action.kind, ActionKind::BoxColorTarget);
        EXPECT_TRUE(commands[1].active);
        EXPECT_EQ(commands[2].action.kind, ActionKind::TextColorTarget);
        EXPECT_EQ(commands[3].action.kind, ActionKind::SetColor);
        app.state.tool = Tool::Arrow;
    }
    {  // compact short form
        app.mini_toolbar = 1;
        const auto items = layout_toolbar(app);
        ASSERT_EQ(items.size(), 6u);
        const std::vector<MessageId> labels = {MessageId::ToolbarMoreTools,     MessageId::ToolbarPen,
                                               MessageId::CaptureNothingToUndo, MessageId::ToolbarCopyImage,
                                               MessageId::ToolbarSave,          MessageId::ToolbarClose};
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].label, labels[i]) << i;
            EXPECT_EQ(items[i].group, 1);
        }
        // The fold on top of the compact mode brings back all 11 tools and adds one command in
        // front, 16 + 1 = 17.
        app.mini_toolbar_fold = 1;  // full form: everything, Fewer tools first and active
        const auto full = layout_toolbar(app);
        EXPECT_EQ(group(full, 0).size(), 11u);
        const auto commands = group(full, 1);
        ASSERT_EQ(commands.size(), 17u);
        EXPECT_EQ(commands[0].label, MessageId::ToolbarFewerTools);
        EXPECT_TRUE(commands[0].active);
        app.mini_toolbar = 0;
    }
    {  // undo and redo follow their lists; a disabled button is never found
        // fill_mode marks Fill active. One redo entry with an empty undo list enables Redo, while
        // Undo stays disabled under its 'nothing to undo' label.
        app.fill_mode = true;
        app.state.redo.emplace_back();
        const auto items = layout_toolbar(app);
        for (const ToolbarItem& item : items) {
            if (item.action.kind == ActionKind::Undo) {
                EXPECT_FALSE(item.enabled);
                EXPECT_EQ(item.label, MessageId::CaptureNothingToUndo);
                std::size_t cursor = 0;
                const Point centre{(item.square.x0 + item.square.x1) / 2, (item.square.y0 + item.square.y1) / 2};
                EXPECT_FALSE(find_item_at(items, cursor, centre));
            }
            if (item.action.kind == ActionKind::Redo) {
                EXPECT_TRUE(item.enabled && item.label == MessageId::ToolbarRedo);
            }
            if (item.action.kind == ActionKind::Fill) {
                EXPECT_TRUE(item.active);
            }
            if (item.action.kind == ActionKind::LiveCapture) {
                EXPECT_EQ(item.label, MessageId::CaptureLiveFrozen);
            }
        }
    }
}

// find_item_at counts a square's edges as inside and the gap beyond as outside. Its cursor carries
// state between calls: after it finds item 0, the same point with the same cursor finds nothing,
// so the cursor is reset to 0 before a fresh search.
TEST(ToolbarLayout, HitTests) {
    EditorUiState app = app_on(1920, 1080, 1, {100, 100, 900, 700});
    const auto items = layout_toolbar(app);
    const ToolbarItem& first = items[0];
    std::size_t cursor = 0;
    EXPECT_EQ(find_item_at(items, cursor, {first.square.x1, first.square.y1}), 0u);  // edges hit
    EXPECT_FALSE(find_item_at(items, cursor, {first.square.x1, first.square.y1}));
    cursor = 0;
    EXPECT_FALSE(find_item_at(items, cursor, {first.square.x1 + 1, first.square.y0}));  // the gap

    const Box commands = block(items, 1, 1);
    // toolbar_contains tests the whole group block, padding and gaps between buttons included;
    // half a unit left of it is already out.
    EXPECT_TRUE(toolbar_contains(app, {commands.x0, commands.y0}));
    EXPECT_TRUE(toolbar_contains(app, {first.square.x1 + 1, first.square.y0}));  // between buttons
    EXPECT_FALSE(toolbar_contains(app, {commands.x0 - 0.5, commands.y0}));

    // The unary + turns each capture-less lambda into a plain function pointer, so the braced list
    // has one element type. Each of the three changes must empty both the layout and the
    // containment test.
    for (auto hide :
         {+[](EditorUiState& a) { a.toolbar_visible = false; }, +[](EditorUiState& a) { a.selecting_region = true; },
          +[](EditorUiState& a) { a.region.reset(); }}) {
        EditorUiState hidden = app;
        hide(hidden);
        EXPECT_TRUE(layout_toolbar(hidden).empty());
        EXPECT_FALSE(toolbar_contains(hidden, {commands.x0, commands.y0}));
    }
}

}  // namespace
}  // namespace qv
