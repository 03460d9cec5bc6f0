/*
 * Maps one byte read from the command channel to the tray command it stands for.
 */
#include "linux/tray/tray_state.h"

#include "core/language.h"

namespace qv {

std::optional<TrayCommand> tray_command_from_byte(std::uint8_t byte) {
    using Kind = TrayCommand::Kind;
    // Any byte below language_count, or language_automatic, is a language choice and carries the
    // byte itself; the others are matched against the command constants.
    if (byte < language_count || byte == language_automatic) return TrayCommand{Kind::SetLanguage, byte};
    switch (byte) {
        case tray_command_capture:
            return TrayCommand{Kind::Capture};
        case tray_command_instant_screenshot:
            return TrayCommand{Kind::InstantScreenshot};
        case tray_command_toggle_magnifier:
            return TrayCommand{Kind::ToggleMagnifier};
        case tray_command_quit:
            return TrayCommand{Kind::Quit};
        default:
            return std::nullopt;
    }
}

}  // namespace qv
