#include "ui/toolbar/toolbar_layout.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"
#include "ui/toolbar/shortcuts.h"

namespace qv {

namespace {

bool overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool overlap_x(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1; }

double clamp_low(double v, double low, double high) { return std::min(std::max(v, low), std::max(high, low)); }

struct Entry {
    Action action;
    MessageId label;
};

bool selected_boxed_text(const EditorState& state) {
    for (const SceneObject& o : state.objects) {
        if (!is_selected(state, o.id)) continue;
        if (const auto* t = std::get_if<Text>(&o.kind); t && t->label) return true;
    }
    return false;
}

void contents(const EditorUiState& app, std::vector<Entry>& tools, std::vector<Entry>& commands) {
    const auto table = shortcut_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        (i < 11 ? tools : commands).push_back({table[i].action, table[i].label});
    if (app.state.tool == Tool::TextBox || selected_boxed_text(app.state)) {
        auto first_color = std::find_if(commands.begin(), commands.end(),
                                        [](const Entry& e) { return e.action.kind == ActionKind::SetColor; });
        commands.insert(first_color, {{make_action(ActionKind::BoxColorTarget), MessageId::ToolbarBoxColor},
                                      {make_action(ActionKind::TextColorTarget), MessageId::ToolbarTextColor}});
    }
    if (app.mini_toolbar != 1) return;
    if (app.mini_toolbar_fold == 0) {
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

}  // namespace

std::vector<ToolbarItem> layout_toolbar(const EditorUiState& app) {
    std::vector<ToolbarItem> items;
    if (!app.toolbar_visible || app.selecting_region || !app.region) return items;
    const Box& region = *app.region;

    // 1. Bounds and scale.
    Box mon{0, 0, double(app.window_width), double(app.window_height)};
    for (const MonitorRect& m : app.monitors) {
        if (m.x0 <= region.x0 && region.x1 <= m.x1 && m.y0 <= region.y0 && region.y1 <= m.y1) {
            mon = {m.x0, m.y0, m.x1, m.y1};
            break;
        }
    }
    const double s = ui_scale_at(monitor_layout(app), {(region.x0 + region.x1) / 2, (region.y0 + region.y1) / 2});
    const double margin = 4 * s, gap = 8 * s, pitch = 32 * s;

    // 2. The controls beside the region.
    const std::optional<Box> controls = selection_controls_bounds(layout_selection_controls(app));

    // 3. Contents.
    std::vector<Entry> tools, commands;
    contents(app, tools, commands);
    const double nA = double(tools.size()), nB = double(commands.size());

    // 4. Sizes.
    const double c = std::min(nB, std::max(1.0, std::floor((mon.x1 - mon.x0 - 36 * s) / pitch)));
    const double r = std::ceil(nB / c);
    const double wB = (32 * c + 8) * s, hB = (32 * r + 8) * s;
    double q = 0, p = 0, wA = 0, hA = 0;
    if (nA > 0) {
        q = std::min(std::max(1.0, nA), std::max(1.0, std::floor((mon.y1 - mon.y0 - hB - 40 * s) / pitch)));
        p = std::ceil(nA / q);
        wA = (32 * p + 8) * s;
        hA = (32 * q + 8) * s;
    }
    auto clamp_x = [&](double x, double w) { return clamp_low(x, mon.x0 + margin, mon.x1 - w - margin); };
    auto clamp_y = [&](double y, double h) { return clamp_low(y, mon.y0 + margin, mon.y1 - h - margin); };

    // 5. The tool block beside the region (and its controls).
    double left = region.x0, right = region.x1;
    if (controls) {
        left = std::min(left, controls->x0);
        right = std::max(right, controls->x1);
    }
    double xA;
    if (right + gap + wA <= mon.x1 - margin)
        xA = right + gap;
    else if (left - gap - wA >= mon.x0 + margin)
        xA = left - gap - wA;
    else
        xA = right - gap - wA;
    double yA = region.y1 - hA;
    xA = clamp_x(xA, wA);
    yA = clamp_y(yA, hA);

    // 6. The command block below the region, else above it, else inside.
    double xB = region.x1 - wB, yB;
    bool above = false;
    if (region.y1 + gap + hB <= mon.y1 - margin) {
        yB = region.y1 + gap;
    } else if (region.y0 - gap - hB >= mon.y0 + margin) {
        yB = region.y0 - gap - hB;
        above = true;
    } else {
        yB = region.y1 - gap - hB;
    }
    xB = clamp_x(xB, wB);
    yB = clamp_y(yB, hB);
    auto box_a = [&] { return Box{xA, yA, xA + wA, yA + hA}; };
    auto box_b = [&] { return Box{xB, yB, xB + wB, yB + hB}; };
    if (above && controls && overlap(box_b(), *controls)) {
        const double left_of_controls = clamp_x(controls->x0 - gap - wB, wB);
        const Box moved{left_of_controls, yB, left_of_controls + wB, yB + hB};
        if (overlap_x(moved, *controls) || (nA > 0 && overlap(moved, box_a()))) {
            const double y = std::min(region.y0, controls->y0) - gap - hB;
            if (y >= mon.y0 + margin) yB = y;
        } else {
            xB = left_of_controls;
        }
    }

    // 7. Keep the blocks apart.
    if (nA > 0 && overlap(box_a(), box_b())) {
        yA = yB - gap - hA >= mon.y0 + margin ? yB - gap - hA : yB + hB + gap;
        yA = clamp_y(yA, hA);
        if (overlap(box_a(), box_b())) {
            xA = std::max(mon.x1 - wA - margin, mon.x0 + margin);
            if (overlap_x(box_a(), box_b())) {
                yB = std::max(mon.y1 - margin - hB, mon.y0 + margin);
                yA = std::max(yB - gap - hA, mon.y0 + margin);
            }
        }
    }

    // 8 and 9. Buttons and their states.
    auto make = [&](const Entry& e, double x, double y, std::uint8_t group) {
        ToolbarItem item;
        item.square = {x, y, x + 30 * s, y + 30 * s};
        item.action = e.action;
        item.label = e.label;
        item.group = group;
        switch (e.action.kind) {
            case ActionKind::BoxColorTarget:
                item.active = !app.text_color_target;
                break;
            case ActionKind::TextColorTarget:
                item.active = app.text_color_target;
                break;
            case ActionKind::Fill:
                item.active = app.fill_mode;
                break;
            case ActionKind::Undo:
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
                item.active = app.mini_toolbar_fold == 1;
                break;
            default:
                break;
        }
        items.push_back(item);
    };
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const double row = double(i % std::size_t(q)), col = double(i / std::size_t(q));
        make(tools[i], xA + 5 * s + pitch * col, yA + 5 * s + pitch * row, 0);
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const double col = double(i % std::size_t(c)), row = double(i / std::size_t(c));
        make(commands[i], xB + 5 * s + pitch * col, yB + 5 * s + pitch * row, 1);
    }
    return items;
}

ToolbarGroupBounds toolbar_group_bounds(std::span<const ToolbarItem> items, double scale) {
    BoxAccumulator groups[2];
    bool present[2] = {false, false};
    for (const ToolbarItem& item : items) {
        const std::size_t g = item.group == 0 ? 0 : 1;
        groups[g].add(item.square);
        present[g] = true;
    }
    ToolbarGroupBounds out;
    if (present[0]) out.tools = grow_box(groups[0].box, 5 * scale);
    if (present[1]) out.commands = grow_box(groups[1].box, 5 * scale);
    return out;
}

bool toolbar_contains(const EditorUiState& app, Point p) {
    const std::vector<ToolbarItem> items = layout_toolbar(app);
    if (items.empty()) return false;
    const ToolbarGroupBounds bounds = toolbar_group_bounds(items, app_ui_scale(app));
    return (bounds.tools && box_contains(*bounds.tools, p)) || (bounds.commands && box_contains(*bounds.commands, p));
}

std::optional<std::size_t> find_item_at(std::span<const ToolbarItem> items, std::size_t& cursor, Point p) {
    while (cursor < items.size()) {
        const std::size_t i = cursor++;
        if (items[i].enabled && box_contains(items[i].square, p)) return i;
    }
    return std::nullopt;
}

}  // namespace qv
