/*
 * Maps a key pressed in a layout without Latin letters to an a-z keysym that shortcuts can match.
 * latin_letter_fallback first rejects keysyms that are already a-z or A-Z and any that are not
 * alphabetic. It then scans the whole active layout with types_latin_letters and gives up if any
 * key types a Latin letter unshifted or with Shift. Otherwise it takes the level-0 keysym of the
 * same keycode from the first layout where that keysym is a single lowercase letter. Failing that,
 * it looks the key up in a fixed US table by evdev code.
 */
#include "linux/shell/latin_letter_fallback.h"

#include <linux/input-event-codes.h>
#include <unicode/uchar.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace qv::shell {
namespace {

bool is_latin_letter(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_a && sym <= XKB_KEY_z) || (sym >= XKB_KEY_A && sym <= XKB_KEY_Z);
}

// The letters of the US layout by evdev code.
std::optional<xkb_keysym_t> us_letter(std::uint32_t evdev) {
    // The table is keyed by evdev codes, not xkb keycodes, so the caller subtracts 8 before the
    // linear search.
    static constexpr std::array<std::pair<std::uint32_t, char>, 26> letters{{
        {KEY_A, 'a'}, {KEY_B, 'b'}, {KEY_C, 'c'}, {KEY_D, 'd'}, {KEY_E, 'e'}, {KEY_F, 'f'}, {KEY_G, 'g'},
        {KEY_H, 'h'}, {KEY_I, 'i'}, {KEY_J, 'j'}, {KEY_K, 'k'}, {KEY_L, 'l'}, {KEY_M, 'm'}, {KEY_N, 'n'},
        {KEY_O, 'o'}, {KEY_P, 'p'}, {KEY_Q, 'q'}, {KEY_R, 'r'}, {KEY_S, 's'}, {KEY_T, 't'}, {KEY_U, 'u'},
        {KEY_V, 'v'}, {KEY_W, 'w'}, {KEY_X, 'x'}, {KEY_Y, 'y'}, {KEY_Z, 'z'},
    }};
    // The lowercase keysyms a-z are consecutive, so adding the letter's offset works: KEY_C gives
    // XKB_KEY_a + 2, which is XKB_KEY_c.
    for (auto [code, letter] : letters)
        if (code == evdev) return XKB_KEY_a + (letter - 'a');
    return std::nullopt;
}

// Whether some key of `layout` types a Latin letter unshifted or with Shift.
bool types_latin_letters(xkb_keymap* keymap, xkb_layout_index_t layout) {
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    // If the largest keycode were the type's maximum, ++key would wrap to 0 and key <= last would
    // stay true, so the key != 0 test ends the loop there.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last && key != 0; ++key) {
        // A key with fewer layouts than the asked index has no entry in that layout, so it is
        // skipped rather than queried.
        if (layout >= xkb_keymap_num_layouts_for_key(keymap, key)) continue;
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
        // Only levels 0 and 1 (unshifted and Shift) count, so a Latin letter reached only through
        // AltGr or higher does not make the layout Latin.
        for (xkb_level_index_t level = 0; level < levels && level < 2; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
            for (int i = 0; i < n; ++i)
                if (is_latin_letter(syms[i])) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> latin_letter_fallback(xkb_keymap* keymap, std::uint32_t xkb_keycode,
                                                   std::uint32_t active_layout, std::uint32_t active_keysym) {
    // A null keymap or a keysym already in a-z or A-Z needs no fallback.
    if (keymap == nullptr || is_latin_letter(active_keysym)) return std::nullopt;
    // xkb_keysym_to_utf32 gives 0 for keysyms with no character, such as function keys. Those are
    // rejected, and so are non-letters, through ICU's Alphabetic property: Cyrillic ф passes, a
    // digit does not.
    const std::uint32_t code_point = xkb_keysym_to_utf32(active_keysym);
    if (code_point == 0 || !u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC))
        return std::nullopt;
    // This scans every key of the active layout, so on a Latin layout a letter such as ę still
    // yields none.
    if (types_latin_letters(keymap, active_layout)) return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, xkb_keycode);
    // Layouts are tried in keymap order and the first match wins. The active layout cannot match,
    // because types_latin_letters already found no a-z on it.
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode, layout, 0, &syms);
        // Only a level with exactly one keysym in lowercase a-z qualifies, so a level with several
        // keysyms is passed over.
        if (n == 1 && syms[0] >= XKB_KEY_a && syms[0] <= XKB_KEY_z) return syms[0];
    }
    // xkb keycodes are evdev codes plus 8. Below 8 there is no evdev code, and this guard keeps
    // the subtraction from wrapping.
    if (xkb_keycode < 8) return std::nullopt;
    return us_letter(xkb_keycode - 8);
}

}  // namespace qv::shell
