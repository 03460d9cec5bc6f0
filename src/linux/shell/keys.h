#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::shell {

// Keys that have a name rather than a character.
enum class NamedKey : std::uint8_t {
    Enter,
    Tab,
    Space,
    Backspace,
    Delete,
    Insert,
    Escape,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Shift,
    Control,
    Alt,
    Super,
    CapsLock,
    AltGraph,
    Menu,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// The key's meaning under the current layout, unaffected by Ctrl: a named key, or the
// characters it stands for. Neither for keys with no known meaning.
struct LogicalKey {
    std::optional<NamedKey> named;
    std::string characters;
    bool operator==(const LogicalKey&) const = default;
};

// Where the key is on the keyboard, whatever the layout: the Linux input event code.
struct PhysicalKey {
    std::uint32_t code = 0;
    bool operator==(const PhysicalKey&) const = default;
};

// The digit 0 to 9 of a key of the main keyboard row (not the keypad), if it is one.
std::optional<int> main_row_digit(PhysicalKey key);

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
    bool operator==(const Modifiers&) const = default;
};

// The logical key of an xkbcommon key symbol.
LogicalKey logical_key_from_keysym(std::uint32_t keysym);

}  // namespace qv::shell
