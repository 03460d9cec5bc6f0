/*
 * Translates keyboard input into the shell's key types: Linux input codes into main-row digits,
 * and xkbcommon key symbols into a named key or the characters the symbol produces.
 */
#include "linux/shell/keys.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

namespace qv::shell {

std::optional<int> main_row_digit(PhysicalKey key) {
    // KEY_1 to KEY_9 are consecutive codes, so KEY_5 gives 5; KEY_0 follows KEY_9 and needs its
    // own test, and keypad digits have other codes and give nothing.
    if (key.code >= KEY_1 && key.code <= KEY_9) return static_cast<int>(key.code - KEY_1 + 1);
    if (key.code == KEY_0) return 0;
    return std::nullopt;
}

namespace {

std::optional<NamedKey> named_key(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_Return:
        // Keypad and ISO variants collapse into the same named key, so either Enter key counts as
        // Enter.
        case XKB_KEY_KP_Enter:
        case XKB_KEY_ISO_Enter:
            return NamedKey::Enter;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab:
        case XKB_KEY_KP_Tab:
            return NamedKey::Tab;
        case XKB_KEY_space:
        case XKB_KEY_KP_Space:
            return NamedKey::Space;
        case XKB_KEY_BackSpace:
            return NamedKey::Backspace;
        case XKB_KEY_Delete:
        case XKB_KEY_KP_Delete:
            return NamedKey::Delete;
        case XKB_KEY_Insert:
        case XKB_KEY_KP_Insert:
            return NamedKey::Insert;
        case XKB_KEY_Escape:
            return NamedKey::Escape;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home:
            return NamedKey::Home;
        case XKB_KEY_End:
        case XKB_KEY_KP_End:
            return NamedKey::End;
        case XKB_KEY_Page_Up:
        case XKB_KEY_KP_Page_Up:
            return NamedKey::PageUp;
        case XKB_KEY_Page_Down:
        case XKB_KEY_KP_Page_Down:
            return NamedKey::PageDown;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left:
            return NamedKey::ArrowLeft;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right:
            return NamedKey::ArrowRight;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up:
            return NamedKey::ArrowUp;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down:
            return NamedKey::ArrowDown;
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            return NamedKey::Shift;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
            return NamedKey::Control;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
            return NamedKey::Alt;
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R:
            return NamedKey::Super;
        case XKB_KEY_Caps_Lock:
            return NamedKey::CapsLock;
        case XKB_KEY_ISO_Level3_Shift:
            return NamedKey::AltGraph;
        case XKB_KEY_Menu:
            return NamedKey::Menu;
        default:
            break;
    }
    // The F1 to F12 symbols and the F1 to F12 enumerators both run in order, so F5 maps to
    // NamedKey::F1 plus 4.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) {
        return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + static_cast<int>(sym - XKB_KEY_F1));
    }
    return std::nullopt;
}

}  // namespace

LogicalKey logical_key_from_keysym(std::uint32_t keysym) {
    LogicalKey key;
    key.named = named_key(keysym);
    if (key.named) return key;
    char buffer[16];
    // xkb_keysym_to_utf8 knows nothing of Ctrl, which keeps the logical key layout-aware
    // yet unaffected by it.
    int n = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
    // The returned count includes the terminating NUL, so n > 1 means at least one character and n
    // - 1 drops the terminator; 0 means the symbol has no character.
    if (n > 1) {
        // Only the first byte is tested: a multibyte UTF-8 sequence starts at 0xC2 or higher and
        // passes.
        unsigned char first = static_cast<unsigned char>(buffer[0]);
        // Control characters are not a key's meaning.
        if (first >= 0x20 && first != 0x7f) key.characters.assign(buffer, static_cast<std::size_t>(n - 1));
    }
    // A symbol with neither a name nor a printable character comes back with both fields empty.
    return key;
}

}  // namespace qv::shell
