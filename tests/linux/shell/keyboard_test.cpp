/*
 * Checks the keyboard layer. logical_key_from_keysym maps an xkb keysym to a named key or to
 * characters. main_row_digit reads digits from the top row only. XkbKeyboard turns evdev key codes
 * into KeyInput values under a keymap compiled by libxkbcommon, covering modifiers, releases,
 * repeat and dead-key composition. The Keyboard helper compiles real layouts from the system
 * keyboard data and sets modifier masks the way a display server reports them.
 */
#include <linux/input-event-codes.h>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "linux/shell/keys.h"
#include "linux/shell/xkb_keyboard.h"

namespace {

using namespace qv::shell;

TEST(LogicalKey, FromKeysyms) {
    struct Case {
        std::uint32_t keysym;
        std::optional<NamedKey> named;
        std::string characters;
    };
    // A keysym gives either a named key with no characters, or characters with no name. Keypad and
    // shifted variants share a name, such as KP_Enter giving Enter and ISO_Left_Tab giving Tab.
    // F13 and NoSymbol give neither.
    const Case cases[] = {
        {XKB_KEY_a, std::nullopt, "a"},
        {XKB_KEY_A, std::nullopt, "A"},
        {XKB_KEY_eacute, std::nullopt, "é"},
        {XKB_KEY_exclam, std::nullopt, "!"},
        {XKB_KEY_Cyrillic_ef, std::nullopt, "ф"},
        {XKB_KEY_Return, NamedKey::Enter, ""},
        {XKB_KEY_KP_Enter, NamedKey::Enter, ""},
        {XKB_KEY_ISO_Left_Tab, NamedKey::Tab, ""},
        {XKB_KEY_space, NamedKey::Space, ""},
        {XKB_KEY_F2, NamedKey::F2, ""},
        {XKB_KEY_F12, NamedKey::F12, ""},
        {XKB_KEY_KP_Left, NamedKey::ArrowLeft, ""},
        {XKB_KEY_Page_Down, NamedKey::PageDown, ""},
        {XKB_KEY_Escape, NamedKey::Escape, ""},
        {XKB_KEY_F13, std::nullopt, ""},  // beyond the named keys, and no character
        {XKB_KEY_NoSymbol, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        LogicalKey key = logical_key_from_keysym(c.keysym);
        EXPECT_EQ(key.named, c.named) << std::hex << c.keysym;
        EXPECT_EQ(key.characters, c.characters) << std::hex << c.keysym;
    }
}

TEST(PhysicalKey, MainRowDigits) {
    // Only the main row's digit keys count; the keypad 5 and other keys give no digit.
    const std::pair<std::uint32_t, std::optional<int>> cases[] = {
        {KEY_1, 1},
        {KEY_5, 5},
        {KEY_9, 9},
        {KEY_0, 0},
        {KEY_KP5, std::nullopt},
        {KEY_Q, std::nullopt},
        {KEY_MINUS, std::nullopt},
        {KEY_ESC, std::nullopt},
    };
    for (auto [code, digit] : cases) EXPECT_EQ(main_row_digit(PhysicalKey{code}), digit) << code;
}

// A keyboard with a layout compiled from the system's keyboard data, its modifiers set
// the way a display server reports them.
class Keyboard {
public:
    explicit Keyboard(const char* layout, const char* variant = "") {
        // Rules evdev and model pc105, with the given layout and variant and no options.
        xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        keymap_ = xkb_keymap_new_from_names(keyboard.context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        EXPECT_NE(keymap_, nullptr) << layout;
        // keymap_ keeps its own reference, released in the destructor, while the extra reference
        // taken here goes to the keyboard.
        if (keymap_ != nullptr) keyboard.set_keymap(xkb_keymap_ref(keymap_));
    }
    ~Keyboard() { xkb_keymap_unref(keymap_); }

    void hold(std::initializer_list<const char*> modifiers) {
        std::uint32_t mask = 0;
        // Each named modifier sets the bit at its index in this keymap. The mask is passed as the
        // depressed modifiers, with the latched, locked and group values zero.
        for (const char* m : modifiers) mask |= 1u << xkb_keymap_mod_get_index(keymap_, m);
        keyboard.update_mask(mask, 0, 0, 0, 0, 0);
    }
    // xkb key codes are evdev codes plus 8, so the helper takes evdev codes like KEY_A.
    KeyInput press(std::uint32_t code) { return keyboard.key(code + 8, true, false); }

    XkbKeyboard keyboard;

private:
    xkb_keymap* keymap_ = nullptr;
};

TEST(XkbKeyboard, KeysUnderLayoutsAndModifiers) {
    struct Case {
        const char* layout;
        std::initializer_list<const char*> held;
        std::uint32_t code;
        std::string logical;
        std::optional<std::string> text;
    };
    // The logical key and the typed text can differ: with Ctrl held, A's logical key stays "a"
    // while its text is the control character 0x01.
    const Case cases[] = {
        {"us", {}, KEY_A, "a", "a"},
        {"us", {XKB_MOD_NAME_SHIFT}, KEY_A, "A", "A"},
        {"us", {XKB_MOD_NAME_SHIFT}, KEY_1, "!", "!"},
        // Ctrl leaves the logical key alone; the typed text is a control character.
        {"us", {XKB_MOD_NAME_CTRL}, KEY_A, "a", "\x01"},
        // On AZERTY the digit keys type symbols unless shifted.
        {"fr", {}, KEY_1, "&", "&"},
        {"fr", {XKB_MOD_NAME_SHIFT}, KEY_1, "1", "1"},
        {"fr", {}, KEY_Q, "a", "a"},
        {"ru", {}, KEY_A, "ф", "ф"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.code));
        // Each case compiles its own keymap, so no modifier state carries over between cases.
        Keyboard kb(c.layout);
        kb.hold(c.held);
        KeyInput key = kb.press(c.code);
        EXPECT_TRUE(key.pressed);
        EXPECT_EQ(key.physical.code, c.code);
        EXPECT_EQ(key.logical.characters, c.logical);
        EXPECT_EQ(key.text, c.text);
    }
}

TEST(XkbKeyboard, ModifierStateAndReleases) {
    Keyboard kb("us");
    kb.hold({XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CTRL});
    EXPECT_EQ(kb.keyboard.modifiers(), (Modifiers{.shift = true, .ctrl = true}));
    // hold replaces the whole mask, so shift and ctrl are cleared when only alt is set.
    kb.hold({XKB_MOD_NAME_ALT});
    EXPECT_EQ(kb.keyboard.modifiers(), (Modifiers{.alt = true}));
    kb.hold({});
    KeyInput release = kb.keyboard.key(KEY_A + 8, false, false);
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.logical.characters, "a");
    // A release still has its logical key but types no text.
    EXPECT_FALSE(release.text);
    EXPECT_TRUE(kb.keyboard.repeats(KEY_A + 8));
}

TEST(XkbKeyboard, DeadKeysComposeText) {
    // The compose table follows the locale.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    Keyboard kb("us", "intl");
    unsetenv("LC_ALL");
    KeyInput dead = kb.press(KEY_APOSTROPHE);  // dead acute on this layout
    // The dead key types nothing by itself; the following E completes the sequence as "é".
    EXPECT_FALSE(dead.text);
    KeyInput e = kb.press(KEY_E);
    EXPECT_EQ(e.text, "é");
    // The sequence is over: the next key types itself.
    EXPECT_EQ(kb.press(KEY_E).text, "e");
}

// Without a keymap, the evdev code is still recovered by subtracting 8 and the repeat flag passes
// through. There is no text, and the logical key is empty.
TEST(XkbKeyboard, WithoutKeymapKeysCarryOnlyTheirCode) {
    XkbKeyboard kb;
    KeyInput key = kb.key(KEY_A + 8, true, true);
    EXPECT_EQ(key.physical.code, KEY_A);
    EXPECT_TRUE(key.repeat);
    EXPECT_FALSE(key.text);
    EXPECT_EQ(key.logical, LogicalKey{});
}

}  // namespace
