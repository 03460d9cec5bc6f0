#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "linux/resident/command_channel.h"

namespace qv {

// The one-byte commands the tray sends to the resident. A language choice travels as the
// Language byte itself (0 to 14, or 255 for the system language).
inline constexpr std::uint8_t tray_command_capture = 15;
inline constexpr std::uint8_t tray_command_instant_screenshot = 16;
inline constexpr std::uint8_t tray_command_toggle_magnifier = 18;
inline constexpr std::uint8_t tray_command_quit = 19;

struct TrayCommand {
    enum class Kind : std::uint8_t { Capture, InstantScreenshot, SetLanguage, ToggleMagnifier, Quit };
    Kind kind;
    std::uint8_t language = 0;  // for SetLanguage
};

// The command a byte of the channel stands for; nothing for a byte no sender uses.
std::optional<TrayCommand> tray_command_from_byte(std::uint8_t byte);

enum class MagnifierState : std::uint8_t { Off = 0, On = 1, NotOffered = 2 };

// A StatusNotifierItem pixmap: A, R, G, B bytes per pixel, straight alpha, rows from the top.
struct IconPixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb;

    friend bool operator==(const IconPixmap&, const IconPixmap&) = default;
};

// What the tray service holds on the resident's behalf.
struct TrayState {
    CommandSender commands;
    std::vector<IconPixmap> icons;
    MagnifierState magnifier = MagnifierState::NotOffered;
    std::uint8_t language = 255;  // the language setting, not the resolved language
};

}  // namespace qv
