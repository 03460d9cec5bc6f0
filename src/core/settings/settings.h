#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/scene_object.h"
#include "core/error.h"
#include "core/language.h"
#include "core/settings/pointer_settings.h"
#include "core/settings/shortcut.h"

namespace qv {

struct InputDisplayOffset {
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    friend bool operator==(const InputDisplayOffset&, const InputDisplayOffset&) = default;
};

// The preferences record of settings.txt. Switches hold 0 or 1. Many fields belong to
// features this program does not have; they are kept so that a save writes them back.
struct Settings {
    Shortcut capture_shortcut{0, 0};
    std::uint8_t drawing_style = 0;
    std::string save_folder;  // empty: none
    std::uint8_t live_capture = 0;
    std::uint32_t presentation_duration = 3000;  // 1000, 3000 or 5000 ms
    Rgb presentation_color{0xff, 0xd3, 0x40};
    Rgb drawing_color{0xed, 0x4f, 0x5c};
    std::uint8_t input_display_position = 4;  // 0..5
    // Arrow, rectangle and ellipse.
    std::array<Shortcut, 3> shape_shortcuts{{{1, 65}, {1, 82}, {1, 67}}};
    std::uint32_t presentation_stroke_width = 5;             // 1..40
    std::uint32_t presentation_arrow_size = 28;              // 16, 28 or 40
    std::optional<InputDisplayOffset> input_display_offset;  // each 0..10000
    Rgb custom_color{0xed, 0x4f, 0x5c};
    std::uint8_t startup = 1;
    std::uint32_t capture_stroke_width = 3;  // 1..40
    Shortcut instant_capture_shortcut{0, 145};
    std::uint32_t input_display_size = 100;  // 100, 150 or 200 percent
    std::uint8_t save_format = 0;
    Shortcut board_shortcut{1, 66};
    std::uint8_t board_visible = 0;
    std::uint32_t capture_eraser_size = 14;      // 4..128
    std::uint8_t language = language_automatic;  // a Language, or language_automatic
    PointerSettings pointer;
    std::uint8_t wheel_hint_seen = 0;
    std::uint8_t mini_toolbar = 0;
    std::uint8_t mini_toolbar_folded = 0;
    std::uint8_t obs_mirror = 0;

    friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr int settings_version = 21;

// Reads the text of a settings file of any version. An empty text gives the defaults.
// Errors are fixed English texts, never translated.
Result<Settings> parse_settings(std::string_view text);

// Reads settings.txt; a missing file gives the defaults. File-system failures give the
// system's error text. Never changes the file.
Result<Settings> read_settings_file(const std::filesystem::path& path);

// The version-21 text of `settings`, every line ending in a line feed.
std::string format_settings(const Settings& settings);

// The refusal text of the first shape or board shortcut the file may not hold, if any.
std::optional<std::string> refused_shortcut(const Settings& settings);

// Replaces the file at `path` with the version-21 text of `settings`, creating its folder.
// A record the reader would refuse is not written, so a save never leaves behind a file that
// every later save has to refuse. The old file stays whole until the new one is complete.
Status write_settings_file(const std::filesystem::path& path, const Settings& settings);

}  // namespace qv
