/*
 * Lays the editor toolbar out as two blocks of square buttons beside the selected region, scaled
 * by the UI scale at the region's centre. toolbar_contents picks the buttons from the shortcut
 * table and adds the colour targets and the mini toolbar's toggle. BlockLayout sizes both blocks,
 * places the tool block beside the region and the command block below or above it, then pushes
 * them apart. layout_toolbar turns the result into items with their current state.
 * toolbar_contains lays everything out again on each call.
 */
#include "ui/toolbar/toolbar_layout.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "core/editor/tool.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"
#include "ui/toolbar/shortcuts.h"

namespace qv {

namespace {

// The intervals are open, so boxes that only share an edge do not overlap.
bool overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool overlap_x(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1; }

// Clamps into [low, high]. When high falls below low, as when a block is wider than the bounds,
// low wins and pins the block at the near margin.
double clamp_low(double v, double low, double high) { return std::min(std::max(v, low), std::max(high, low)); }

struct Entry {
    Action action;
    MessageId label;
};

// True if any selected object is a Text with a label.
bool selected_boxed_text(const EditorState& state) {
    if (state.selected_ids.empty()) return false;
    const IdSet selected = selected_set(state);
    for (const SceneObject& o : state.objects) {
        if (!selected.contains(o.id)) continue;
        if (const auto* t = std::get_if<Text>(&o.kind); t && t->label) return true;
    }
    return false;
}

// The buttons of the tool block and of the command block, in offering order.
void toolbar_contents(const EditorUiState& app, std::vector<Entry>& tools, std::vector<Entry>& commands) {
    // The shortcut table offers one button per tool first.
    const auto table = shortcut_table();
    // Rows before tool_count fill the tool block; the rest fill the command block.
    for (std::size_t i = 0; i < table.size(); ++i)
        (i < tool_count ? tools : commands).push_back({table[i].action, table[i].label});
    // The two colour-target buttons go just before the first SetColor swatch, or at the end if
    // there is none.
    if (app.state.tool == Tool::TextBox || selected_boxed_text(app.state)) {
        auto first_color = std::find_if(commands.begin(), commands.end(),
                                        [](const Entry& e) { return e.action.kind == ActionKind::SetColor; });
        commands.insert(first_color, {{make_action(ActionKind::BoxColorTarget), MessageId::ToolbarBoxColor},
                                      {make_action(ActionKind::TextColorTarget), MessageId::ToolbarTextColor}});
    }
    if (app.mini_toolbar != 1) return;
    // In the reduced toolbar, fold 0 shows a short form; any other value shows every button behind
    // a leading toggle.
    if (app.mini_toolbar_fold == 0) {
        // The short form empties the tool block: the toggle comes first, then the pen tool, Undo,
        // CopyImage, Save and Close in table order.
        std::vector<Entry> short_form{{make_action(ActionKind::ToggleMoreTools), MessageId::ToolbarMoreTools}};
        auto keep = [](const Action& a) {
            return (a.kind == ActionKind::SelectTool && action_tool(a) == Tool::Pen) || a.kind == ActionKind::Undo ||
                   a.kind == ActionKind::CopyImage || a.kind == ActionKind::Save || a.kind == ActionKind::Close;
        };
        for (const auto* block : {&tools, &commands})
            for (const Entry& e : *block)
                if (keep(e.action)) short_form.push_back(e);
        tools.clear();
        commands = std::move(short_form);
    } else {
        commands.insert(commands.begin(), {make_action(ActionKind::ToggleMoreTools), MessageId::ToolbarFewerTools});
    }
}

// The monitor that holds the whole region, else the whole window.
Box toolbar_bounds(const EditorUiState& app, const Box& region) {
    // The first monitor containing the whole region is used; a region spanning monitors falls back
    // to the window.
    for (const MonitorRect& m : app.monitors)
        if (m.x0 <= region.x0 && region.x1 <= m.x1 && m.y0 <= region.y0 && region.y1 <= m.y1)
            return {m.x0, m.y0, m.x1, m.y1};
    return {0, 0, double(app.window_width), double(app.window_height)};
}

// A block of buttons: its grid of button places and its rectangle.
struct Block {
    double columns = 0, rows = 0;
    double x = 0, y = 0, width = 0, height = 0;
    Box box() const { return {x, y, x + width, y + height}; }
};

// The sizes and places of both blocks; the tool block is empty when it has no buttons.
struct BlockLayout {
    Box bounds;
    // s is the scale; margin, gap and pitch are 4, 8 and 32 times s. Each 30-unit button is
    // followed by 2 units of space.
    double s, margin, gap, pitch;
    bool has_tools;
    Block tools, commands;

    double clamp_x(double x, double w) const { return clamp_low(x, bounds.x0 + margin, bounds.x1 - w - margin); }
    double clamp_y(double y, double h) const { return clamp_low(y, bounds.y0 + margin, bounds.y1 - h - margin); }

    // The command block in rows as wide as the bounds allow; the tool block in columns as
    // high as the room left by the command block allows.
    void size_blocks(double tool_count, double command_count) {
        // For example, at scale 1 with 20 commands in bounds 500 wide: floor(464 / 32) = 14
        // columns, ceil(20 / 14) = 2 rows, width 32 × 14 + 8 = 456.
        commands.columns = std::min(command_count, std::max(1.0, std::floor((bounds.x1 - bounds.x0 - 36 * s) / pitch)));
        commands.rows = std::ceil(command_count / commands.columns);
        // The 8 extra units are a 5-unit inset on each side, less the 2-unit space after the last
        // button.
        commands.width = (32 * commands.columns + 8) * s;
        commands.height = (32 * commands.rows + 8) * s;
        if (!has_tools) return;
        // The tool rows use the height left after the command block and another 40 units, with at
        // least one row and no more rows than tools. For example, 11 tools in 4 rows take ceil(11
        // / 4) = 3 columns.
        tools.rows = std::min(std::max(1.0, tool_count),
                              std::max(1.0, std::floor((bounds.y1 - bounds.y0 - commands.height - 40 * s) / pitch)));
        tools.columns = std::ceil(tool_count / tools.rows);
        tools.width = (32 * tools.columns + 8) * s;
        tools.height = (32 * tools.rows + 8) * s;
    }

    // Right of the region and its controls, else left of them, else inside the region's
    // right edge; its bottom level with the region's.
    void place_tools(const Box& region, const std::optional<Box>& controls) {
        double left = region.x0, right = region.x1;
        // The controls widen the span that the tool block must clear on either side.
        if (controls) {
            left = std::min(left, controls->x0);
            right = std::max(right, controls->x1);
        }
        if (right + gap + tools.width <= bounds.x1 - margin)
            tools.x = right + gap;
        else if (left - gap - tools.width >= bounds.x0 + margin)
            tools.x = left - gap - tools.width;
        else
            tools.x = right - gap - tools.width;
        // The block's bottom aligns with the region's bottom, then both coordinates are clamped
        // inside the margins.
        tools.y = region.y1 - tools.height;
        tools.x = clamp_x(tools.x, tools.width);
        tools.y = clamp_y(tools.y, tools.height);
    }

    // Below the region, else above it, else inside its bottom edge; right-aligned with it.
    // Above the region it moves left of the controls it would cover, or above them.
    void place_commands(const Box& region, const std::optional<Box>& controls) {
        commands.x = region.x1 - commands.width;
        bool above = false;
        if (region.y1 + gap + commands.height <= bounds.y1 - margin) {
            commands.y = region.y1 + gap;
        } else if (region.y0 - gap - commands.height >= bounds.y0 + margin) {
            commands.y = region.y0 - gap - commands.height;
            above = true;
        } else {
            // With no room outside, the block sits inside the region's bottom edge, a gap above
            // it.
            commands.y = region.y1 - gap - commands.height;
        }
        commands.x = clamp_x(commands.x, commands.width);
        commands.y = clamp_y(commands.y, commands.height);
        // Only a block placed above the region can meet the controls. It first tries the spot left
        // of them. If that still shares columns with the controls or lands on the tool block, it
        // rises above both region and controls when that fits under the top margin.
        if (!above || !controls || !overlap(commands.box(), *controls)) return;
        const double left_of_controls = clamp_x(controls->x0 - gap - commands.width, commands.width);
        const Box moved{left_of_controls, commands.y, left_of_controls + commands.width, commands.y + commands.height};
        if (overlap_x(moved, *controls) || (has_tools && overlap(moved, tools.box()))) {
            const double y = std::min(region.y0, controls->y0) - gap - commands.height;
            if (y >= bounds.y0 + margin) commands.y = y;
        } else {
            commands.x = left_of_controls;
        }
    }

    // A tool block on the command block moves above it (or below), then to the right edge
    // of the bounds, and when they still share columns both go to the bottom.
    void keep_apart() {
        if (!has_tools || !overlap(tools.box(), commands.box())) return;
        // The tool block first moves above the command block if that fits below the top margin,
        // otherwise below it.
        tools.y = commands.y - gap - tools.height >= bounds.y0 + margin ? commands.y - gap - tools.height
                                                                        : commands.y + commands.height + gap;
        tools.y = clamp_y(tools.y, tools.height);
        if (!overlap(tools.box(), commands.box())) return;
        // Next it moves to the right edge. If the blocks still share columns, the command block
        // drops to the bottom margin with the tool block a gap above it.
        tools.x = std::max(bounds.x1 - tools.width - margin, bounds.x0 + margin);
        if (!overlap_x(tools.box(), commands.box())) return;
        commands.y = std::max(bounds.y1 - margin - commands.height, bounds.y0 + margin);
        tools.y = std::max(commands.y - gap - tools.height, bounds.y0 + margin);
    }
};

// A button of `group` at (x, y), with the state and label its action has now.
ToolbarItem make_button(const EditorUiState& app, const Entry& e, double x, double y, double s, std::uint8_t group) {
    ToolbarItem item;
    item.square = {x, y, x + 30 * s, y + 30 * s};
    item.action = e.action;
    item.label = e.label;
    item.group = group;
    switch (e.action.kind) {
        case ActionKind::BoxColorTarget:
            // The two target buttons are exclusive: text_color_target makes exactly one of them
            // active.
            item.active = !app.text_color_target;
            break;
        case ActionKind::TextColorTarget:
            item.active = app.text_color_target;
            break;
        case ActionKind::Fill:
            item.active = app.fill_mode;
            break;
        case ActionKind::Undo:
            // An empty stack disables the button and swaps its label; find_item_at skips disabled
            // items.
            item.enabled = !app.state.undo.empty();
            if (!item.enabled) item.label = MessageId::CaptureNothingToUndo;
            break;
        case ActionKind::Redo:
            item.enabled = !app.state.redo.empty();
            if (!item.enabled) item.label = MessageId::CaptureNothingToRedo;
            break;
        case ActionKind::LiveCapture:
            item.label = MessageId::CaptureLiveFrozen;
            break;
        case ActionKind::ToggleMoreTools:
            // The toggle is shown active while the reduced toolbar is unfolded.
            item.active = app.mini_toolbar_fold == 1;
            break;
        default:
            break;
    }
    return item;
}

}  // namespace

std::vector<ToolbarItem> layout_toolbar(const EditorUiState& app) {
    std::vector<ToolbarItem> items;
    // An empty list means no toolbar, which also makes toolbar_contains false.
    if (!app.toolbar_visible || app.selecting_region || !app.region) return items;
    const Box& region = *app.region;
    const double s = ui_scale_at(monitor_layout(app), {(region.x0 + region.x1) / 2, (region.y0 + region.y1) / 2});
    const std::optional<Box> controls = selection_controls_bounds(layout_selection_controls(app));
    std::vector<Entry> tools, commands;
    toolbar_contents(app, tools, commands);

    BlockLayout layout{toolbar_bounds(app, region), s, 4 * s, 8 * s, 32 * s, !tools.empty(), {}, {}};
    // Placement must run in this order. Placing needs sizes, and place_commands checks against the
    // already placed tool block. keep_apart settles any overlap that remains.
    layout.size_blocks(double(tools.size()), double(commands.size()));
    layout.place_tools(region, controls);
    layout.place_commands(region, controls);
    layout.keep_apart();

    // The tool block fills its columns top to bottom, the command block its rows left to right.
    const Block& tool_block = layout.tools;
    const Block& command_block = layout.commands;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        // Tool i goes to row i mod rows and column i div rows; with 4 rows, tool 5 lands at row 1,
        // column 1.
        const double row = double(i % std::size_t(tool_block.rows)), col = double(i / std::size_t(tool_block.rows));
        items.push_back(make_button(app, tools[i], tool_block.x + 5 * s + layout.pitch * col,
                                    tool_block.y + 5 * s + layout.pitch * row, s, 0));
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Command i goes to column i mod columns and row i div columns; with 14 columns, command
        // 15 lands at row 1, column 1.
        const double col = double(i % std::size_t(command_block.columns));
        const double row = double(i / std::size_t(command_block.columns));
        items.push_back(make_button(app, commands[i], command_block.x + 5 * s + layout.pitch * col,
                                    command_block.y + 5 * s + layout.pitch * row, s, 1));
    }
    return items;
}

ToolbarGroupBounds toolbar_group_bounds(std::span<const ToolbarItem> items, double scale) {
    BoxAccumulator groups[2];
    bool present[2] = {false, false};
    for (const ToolbarItem& item : items) {
        // Any group other than 0 counts as commands.
        const std::size_t g = item.group == 0 ? 0 : 1;
        groups[g].add(item.square);
        present[g] = true;
    }
    ToolbarGroupBounds out;
    // Each group's box is the union of its squares, grown by 5 units of the given scale to match
    // the block's inset.
    if (present[0]) out.tools = grow_box(groups[0].box, 5 * scale);
    if (present[1]) out.commands = grow_box(groups[1].box, 5 * scale);
    return out;
}

bool toolbar_contains(const EditorUiState& app, Point p) {
    const std::vector<ToolbarItem> items = layout_toolbar(app);
    if (items.empty()) return false;
    const ToolbarGroupBounds bounds = toolbar_group_bounds(items, app_ui_scale(app));
    // Gaps between buttons inside a block count as the toolbar; the space between the two blocks
    // does not.
    return (bounds.tools && box_contains(*bounds.tools, p)) || (bounds.commands && box_contains(*bounds.commands, p));
}

// The cursor moves past every item it checks. Calling again with the same cursor resumes after the
// last hit, so it reaches further enabled items under the point.
std::optional<std::size_t> find_item_at(std::span<const ToolbarItem> items, std::size_t& cursor, Point p) {
    while (cursor < items.size()) {
        const std::size_t i = cursor++;
        if (items[i].enabled && box_contains(items[i].square, p)) return i;
    }
    return std::nullopt;
}

}  // namespace qv
