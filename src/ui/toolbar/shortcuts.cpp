/*
 * Holds the fixed table of toolbar buttons with their keys, and maps key presses to actions. Rows
 * come from three builders: tool rows select a tool, colour rows set a preset colour from a digit
 * key, and command rows carry a bare action kind with optional Ctrl and Shift. shortcut_action
 * handles a few combinations outside the table first, then scans the rows in order and returns the
 * first match.
 */
#include "ui/toolbar/shortcuts.h"

#include <algorithm>

namespace qv {

namespace {

// The order here fixes each preset's row and digit key; is_preset_color compares against exactly
// these entries.
constexpr std::array<Rgb, 6> presets{{
    {0xED, 0x4F, 0x5C},
    {0xFA, 0xC0, 0x42},
    {0x40, 0xC7, 0x80},
    {0x50, 0x99, 0xF4},
    {0xF5, 0xF5, 0xF8},
    {0x1C, 0x1F, 0x28},
}};

constexpr ShortcutEntry tool_row(Tool tool, char key, MessageId label) {
    return {select_tool_action(tool), static_cast<std::uint32_t>(key), label, false, false};
}
// Preset n gets the key '1' + n, so preset 0 is on 1 and preset 5 on 6.
constexpr ShortcutEntry color_row(std::size_t preset, MessageId label) {
    return {color_action(ActionKind::SetColor, presets[preset]), static_cast<std::uint32_t>('1' + preset), label, false,
            false};
}
constexpr ShortcutEntry command_row(ActionKind kind, std::uint32_t key, MessageId label, bool ctrl = false,
                                    bool shift = false) {
    return {make_action(kind), key, label, ctrl, shift};
}

// Row order matters twice. The toolbar takes the first tool_count rows as its tool block. Keys
// shared between rows, such as G or C, are told apart only by their Ctrl and Shift states.
constexpr std::array<ShortcutEntry, shortcut_count> table{{
    tool_row(Tool::Select, 'V', MessageId::ToolbarSelect),
    tool_row(Tool::Rectangle, 'R', MessageId::ToolbarRectangle),
    tool_row(Tool::Ellipse, 'C', MessageId::ToolbarEllipse),
    tool_row(Tool::Line, 'L', MessageId::ToolbarLine),
    tool_row(Tool::Arrow, 'A', MessageId::ToolbarArrow),
    tool_row(Tool::Pen, 'P', MessageId::ToolbarPen),
    tool_row(Tool::Highlighter, 'H', MessageId::ToolbarHighlighter),
    tool_row(Tool::Blur, 'X', MessageId::ToolbarBlur),
    tool_row(Tool::TextBox, 'B', MessageId::ToolbarLabel),
    tool_row(Tool::Text, 'T', MessageId::ToolbarText),
    tool_row(Tool::Eraser, 'E', MessageId::ToolbarEraser),
    command_row(ActionKind::LiveCapture, 113, MessageId::ToolbarLiveCapture),
    color_row(0, MessageId::ToolbarRed),
    color_row(1, MessageId::ToolbarYellow),
    color_row(2, MessageId::ToolbarGreen),
    color_row(3, MessageId::ToolbarBlue),
    color_row(4, MessageId::ToolbarWhite),
    color_row(5, MessageId::ToolbarBlack),
    command_row(ActionKind::CustomColor, 'S', MessageId::ToolbarCustomColor),
    command_row(ActionKind::Eyedropper, 'I', MessageId::ToolbarEyedropper),
    command_row(ActionKind::Fill, 'G', MessageId::ToolbarFill),
    command_row(ActionKind::Undo, 'Z', MessageId::ToolbarUndo, true),
    command_row(ActionKind::Redo, 'Y', MessageId::ToolbarRedo, true),
    command_row(ActionKind::LensSearch, 'G', MessageId::ToolbarGoogleLens, true),
    command_row(ActionKind::CopyImage, 'C', MessageId::ToolbarCopyImage, true, true),
    command_row(ActionKind::Save, 'S', MessageId::ToolbarSave, true),
    command_row(ActionKind::Close, 27, MessageId::ToolbarClose),
}};

}  // namespace

std::span<const ShortcutEntry, shortcut_count> shortcut_table() { return table; }

bool is_preset_color(Rgb color) { return std::find(presets.begin(), presets.end(), color) != presets.end(); }

Action shortcut_action(std::uint32_t key, bool ctrl, bool shift, bool alt) {
    if (alt) return no_action;
    // F without Ctrl is tested before the table, whatever Shift is.
    if (key == 'F' && !ctrl) return make_action(ActionKind::FullScreen);
    // Handled here because the table's Z and S rows that use Ctrl require Shift to be off.
    if (ctrl && shift && key == 'Z') return make_action(ActionKind::Redo);
    if (ctrl && shift && key == 'S') return make_action(ActionKind::SaveEditable);
    for (const ShortcutEntry& row : table) {
        if (row.key != key || row.ctrl != ctrl) continue;
        // Without Ctrl, Shift is ignored, so Shift+V still selects its tool. Ctrl+C alone returns
        // nothing, because the only Ctrl row on C also needs Shift.
        if (row.ctrl && row.shift != shift) continue;
        return row.action;
    }
    return no_action;
}

}  // namespace qv
