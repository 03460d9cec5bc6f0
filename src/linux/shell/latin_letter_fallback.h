#pragma once

#include <cstdint>
#include <optional>

struct xkb_keymap;

namespace qv::shell {

// A letter key of a non-Latin layout (Russian, Greek, ...) types no a-z, so the letter
// shortcuts would never fire there. For such a key this gives the Latin letter the same
// key carries: the first layout of the keymap that yields a-z on it, else the letter at
// that place on a US keyboard. None for keys that already type a Latin letter and for
// keys that type no letter at all.
std::optional<std::uint32_t> latin_letter_fallback(xkb_keymap* keymap, std::uint32_t xkb_keycode,
                                                   std::uint32_t active_keysym);

}  // namespace qv::shell
