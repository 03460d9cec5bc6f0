#pragma once

#include <array>
#include <cstdint>

#include "core/document/scene_object.h"
#include "core/editor/tool.h"

namespace qv {

enum class ActionKind : std::uint8_t {
    SelectTool = 0,
    SetColor = 1,
    BoxColorTarget = 2,
    TextColorTarget = 3,
    CopyColorCode = 4,
    CustomColor = 5,
    Eyedropper = 6,
    Fill = 7,
    WidthDown = 8,
    WidthUp = 9,
    Undo = 10,
    Redo = 11,
    LensSearch = 12,
    LiveCapture = 13,
    FullScreen = 14,
    EditDimensions = 15,  // the size label beside the region, not a toolbar button
    CopyImage = 16,
    Save = 17,
    SaveEditable = 18,
    ToggleMoreTools = 20,
    Close = 21,
    None = 255,
};

// What a toolbar button or a shortcut asks the editor to do: a kind and three payload bytes
// (a tool for `SelectTool`, a colour for `SetColor` and `CopyColorCode`, zero otherwise).
struct Action {
    ActionKind kind = ActionKind::None;
    std::array<std::uint8_t, 3> payload{};

    friend bool operator==(const Action&, const Action&) = default;
};

inline constexpr Action no_action{};
inline constexpr Action make_action(ActionKind kind) { return Action{kind, {}}; }
inline constexpr Action select_tool_action(Tool tool) {
    return Action{ActionKind::SelectTool, {static_cast<std::uint8_t>(tool), 0, 0}};
}
inline constexpr Action color_action(ActionKind kind, Rgb c) { return Action{kind, {c.r, c.g, c.b}}; }
inline constexpr Tool action_tool(const Action& a) { return static_cast<Tool>(a.payload[0]); }
inline constexpr Rgb action_color(const Action& a) { return Rgb{a.payload[0], a.payload[1], a.payload[2]}; }

// Whether two actions belong to the same button: tools and colours must match too.
bool same_button(const Action& a, const Action& b);

}  // namespace qv
