#pragma once

#include <cstdint>

namespace qv {

// A key combination: modifier bits in the Windows hot-key numbering (1 Alt, 2 Ctrl,
// 4 Shift, 8 Windows key) and a key code in Windows virtual-key numbering (65 is the
// letter A, 27 Escape, 145 Scroll Lock).
struct Shortcut {
    std::uint32_t modifiers = 0;
    std::uint32_t key_code = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

inline constexpr std::uint32_t modifier_alt = 1;
inline constexpr std::uint32_t modifier_ctrl = 2;
inline constexpr std::uint32_t modifier_shift = 4;
inline constexpr std::uint32_t modifier_windows = 8;

}  // namespace qv
