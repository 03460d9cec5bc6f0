#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "text/message_id.h"
#include "ui/toolbar/action.h"

namespace qv {

// One row of the fixed table of buttons and shortcuts; key codes are Windows virtual keys.
struct ShortcutEntry {
    Action action;
    std::uint32_t key = 0;
    MessageId label{};
    bool ctrl = false;
    bool shift = false;
};

inline constexpr std::size_t shortcut_count = 27;
// The rows in the order the toolbar offers them: eleven tools, then the commands.
std::span<const ShortcutEntry, shortcut_count> shortcut_table();

bool is_preset_color(Rgb color);

// The action of a key press, or `no_action`: nothing with Alt; F (with or without Shift)
// switches full screen; Ctrl+Shift+Z redoes and Ctrl+Shift+S saves the editable image;
// otherwise the first row with that key and Ctrl state, Shift counting only with Ctrl.
Action shortcut_action(std::uint32_t key, bool ctrl, bool shift, bool alt);

}  // namespace qv
