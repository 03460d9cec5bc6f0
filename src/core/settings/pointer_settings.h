#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/scene_object.h"
#include "core/error.h"
#include "core/settings/shortcut.h"

namespace qv {

// The pointer-effects line of the settings file. The program has no pointer effects: every
// item is only kept so that a save writes it back unchanged. The magnifier size and zoom
// are the two items it acts on. Items are named by their position in the line.
struct PointerSettings {
    std::uint8_t item_0 = 1;     // 0..3
    std::uint32_t item_1 = 48;   // 24..160
    std::uint32_t item_2 = 100;  // 10..100
    std::uint32_t item_3 = 2;    // 1..12
    std::uint8_t item_4 = 0;     // 0..1
    std::uint8_t item_5 = 0;     // 0..4
    std::uint8_t item_6 = 1;     // 0..2
    std::uint8_t item_7 = 0;     // 0..3
    Rgb item_8{0xed, 0x4f, 0x5c};
    Rgb item_9{0x40, 0x9c, 0xff};
    std::uint8_t item_10 = 0;  // 0..2
    std::uint8_t item_11 = 1;  // 0..2
    std::optional<Shortcut> item_12;
    std::uint8_t item_13 = 0;     // 0..3
    std::uint32_t item_14 = 240;  // 60..600
    std::uint32_t item_15 = 60;   // 20..90
    std::uint8_t item_16 = 0;     // switch
    std::optional<Shortcut> item_17;
    // Item 18 is checked on reading and always written as "0"; it has no field.
    std::uint32_t item_19 = 0;           // 0..100
    std::uint32_t magnifier_size = 240;  // item 20: 120..480
    std::uint32_t magnifier_zoom = 2;    // item 21: 2..8
    std::optional<Shortcut> item_22;
    std::uint8_t item_23 = 0;  // switch

    friend bool operator==(const PointerSettings&, const PointerSettings&) = default;
};

// The only error text of the pointer line.
inline constexpr std::string_view invalid_pointer_settings = "Invalid pointer settings";

// The number that `text` spells in canonical decimal (no sign, no leading zero, no blank)
// when it lies in low..high; otherwise the pointer line's error.
Result<std::uint32_t> parse_ranged_u32(std::string_view text, std::uint32_t low, std::uint32_t high);

// Reads a pointer line of 19, 20 or 24 items; items a shorter line lacks take their defaults.
Result<PointerSettings> parse_pointer_settings(std::string_view text);

// The 24-item line, without a line end.
std::string format_pointer_settings(const PointerSettings& pointer);

}  // namespace qv
