/*
 * Builds a toolbar button's tooltip from its label and its key combinations. combinations_of finds
 * the combinations, from the shortcut table for most kinds and from fixed lists for a few.
 * key_name names each key, and toolbar_tooltip_text joins the combinations with " / ". It places
 * them in the label's own shortcut placeholder or in a frame message picked by the tool.
 */
#include "ui/toolbar/tooltip_text.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "text/current_language.h"
#include "text/messages.h"
#include "ui/toolbar/shortcuts.h"

namespace qv {

namespace {

struct Combination {
    std::uint32_t key;
    bool ctrl;
    bool shift;
};

std::vector<Combination> combinations_of(const Action& action) {
    switch (action.kind) {
        case ActionKind::SetColor:
            // Only preset colours have shortcuts; a custom colour shows the bare label.
            if (!is_preset_color(action_color(action))) return {};
            [[fallthrough]];
        case ActionKind::SelectTool:
        case ActionKind::CustomColor:
        case ActionKind::Eyedropper:
        case ActionKind::Fill:
        case ActionKind::Undo:
        case ActionKind::LensSearch:
        case ActionKind::LiveCapture:
        case ActionKind::Save:
        case ActionKind::Close: {
            std::vector<Combination> out;
            // Every matching row is kept in table order, so an action with two keys lists both.
            for (const ShortcutEntry& row : shortcut_table())
                if (row.action == action) out.push_back({row.key, row.ctrl, row.shift});
            return out;
        }
        case ActionKind::Redo:
            return {{'Y', true, false}, {'Z', true, true}};
        case ActionKind::FullScreen:
            return {{'F', false, false}};
        case ActionKind::CopyImage:
            return {{'C', true, false}};
        default:
            return {};
    }
}

bool has_shortcut_placeholder(MessageId label) {
    const auto names = message_placeholders(label);
    return std::find(names.begin(), names.end(), "shortcut") != names.end();
}

}  // namespace

std::string key_name(Language language, std::uint32_t key) {
    // Digit and capital-letter codes print as that character.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
    switch (key) {
        case 16:
            return std::string(message_text(language, MessageId::KeyShift));
        case 17:
            return std::string(message_text(language, MessageId::KeyCtrl));
        case 18:
            return std::string(message_text(language, MessageId::KeyAlt));
        case 27:
            return std::string(message_text(language, MessageId::KeyEsc));
        case 46:
            return std::string(message_text(language, MessageId::KeyDelete));
        case 91:
        case 92:
            return std::string(message_text(language, MessageId::KeyWin));
        default:
            break;
    }
    // 112 gives F1 and 135 gives F24, while 200 falls through to "0xC8".
    if (key >= 112 && key <= 135) return fmt::format("F{}", key - 111);
    return fmt::format("0x{:02X}", key);
}

std::string toolbar_tooltip_text(Language language, const Action& action, MessageId label) {
    const std::vector<Combination> combinations = combinations_of(action);
    if (combinations.empty()) return format_message(language, label);

    std::string joined;
    for (const Combination& c : combinations) {
        if (!joined.empty()) joined += " / ";
        // Ctrl always comes before Shift, so Redo reads Ctrl+Y / Ctrl+Shift+Z in the language's
        // key names.
        if (c.ctrl) joined += std::string(message_text(language, MessageId::KeyCtrl)) + "+";
        if (c.shift) joined += std::string(message_text(language, MessageId::KeyShift)) + "+";
        joined += key_name(language, c.key);
    }
    // A label with its own shortcut placeholder takes the joined text directly, with no frame.
    if (has_shortcut_placeholder(label)) return format_message(language, label, {{"shortcut", joined}});

    // The ellipse tool has its own frame. The select and blur tools and every non-tool action use
    // the plain frame, and other tools use the one that mentions the wheel.
    MessageId frame = MessageId::TooltipWithShortcut;
    if (action.kind == ActionKind::SelectTool) {
        const Tool tool = action_tool(action);
        if (tool == Tool::Ellipse)
            frame = MessageId::TooltipEllipse;
        else if (tool != Tool::Select && tool != Tool::Blur)
            frame = MessageId::TooltipWithShortcutAndWheel;
    }
    const std::string label_text = format_message(language, label);
    return format_message(language, frame, {{"label", label_text}, {"shortcut", joined}});
}

// Reads the language anew at each call.
std::string toolbar_tooltip_text(const Action& action, MessageId label) {
    return toolbar_tooltip_text(current_language(), action, label);
}

}  // namespace qv
