#pragma once

#include <cstdint>
#include <optional>

struct xkb_keymap;

namespace qv::shell {

// A letter key of a layout with no Latin letters at all (Russian, Greek, ...) types no a-z,
// so the letter shortcuts would never fire there. For such a key this gives the Latin
// letter the same key carries: the first layout of the keymap that yields a-z on it, else
// the letter at that place on a US keyboard. None for keys that already type a Latin
// letter, for keys that type no letter, and on Latin layouts, where a letter such as ę or
// µ is a letter of its own and no shortcut. `active_layout` is the layout the key was
// pressed in.
std::optional<std::uint32_t> latin_letter_fallback(xkb_keymap* keymap, std::uint32_t xkb_keycode,
                                                   std::uint32_t active_layout, std::uint32_t active_keysym);

}  // namespace qv::shell
