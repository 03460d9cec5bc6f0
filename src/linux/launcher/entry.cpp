#include "linux/launcher/entry.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "linux/capture/capture_x11.h"
#include "linux/clipboard/clipboard_helper.h"
#include "linux/labwc/magnifier.h"
#include "linux/launcher/editor_library.h"
#include "linux/launcher/entry_report.h"
#include "linux/launcher/instant_screenshot.h"
#include "linux/launcher/settings_migration.h"
#include "linux/launcher/spawn.h"
#include "linux/resident/resident.h"
#include "text/current_language.h"
#include "text/language_selection.h"
#include "text/messages.h"

namespace qv {
namespace {

std::string unexpected_message(std::string_view detail) {
    return format_message(current_language(), MessageId::ErrorUnexpected, {{"detail", detail}});
}

Status run_x11_probe() {
    // The X server alone: a probe must not fall back to the portal and its dialogue.
    Result<BgraImage> capture = capture_x11();
    if (!capture) return fail(capture.error());
    std::fputs(fmt::format("x11: {}x{}\n", capture->width, capture->height).c_str(), stdout);
    return {};
}

// The notification-area icon; when another process holds the instance lock, this start
// becomes a capture.
Status run_resident_mode(const CommandLine& line, StartSettings settings) {
    Result<bool> resident = run_resident(ResidentOptions{.language_setting = settings.values.language});
    if (!resident) return fail(resident.error());
    if (*resident) return {};
    return run_in_editor_library(Mode::Capture, line, {}, std::move(settings));
}

}  // namespace

StartSettings select_interface_language(std::span<const std::string> args) {
    StartSettings start;
    if (is_helper_invocation(args)) return start;
    // A settings file that cannot be read must not stop the program: the locale decides.
    if (Result<Settings> settings = load_settings()) {
        start.values = std::move(*settings);
        start.read = true;
    } else {
        start.unreadable = std::move(settings.error());
    }
    set_current_language(language_from_locale(start.values.language, system_locale()));
    return start;
}

Status run_command_line(const CommandLine& line, const CaptureAhead& ahead) {
    const std::vector<std::string>& args = line.args;
    const Mode mode = select_mode(args);
    // Migrated first, so that the one reading of the settings finds them where they now are.
    if (mode >= Mode::Document) migrate_settings_folder(config_home_dir());
    StartSettings settings = select_interface_language(args);
    switch (mode) {
        case Mode::ClipboardHelper:
            return run_clipboard_helper();
        case Mode::X11Probe:
            return run_x11_probe();
        case Mode::MagnifierOff:
            return remove_magnifier_blocks();
        case Mode::Instant:
            return run_instant_screenshot(ahead);
        case Mode::MessageWindow:
        case Mode::Diagnostic:
        case Mode::MagnifierProbe:
        case Mode::Document:
        case Mode::Capture:
            return run_in_editor_library(mode, line, ahead, std::move(settings));
        case Mode::Resident:
            return run_resident_mode(line, std::move(settings));
    }
    return fail("unknown mode");
}

int run_entry(const CommandLine& line, const CaptureAhead& ahead) {
    // A reader that went away is an error of the write, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    Status status = run_command_line(line, ahead);
    if (status) return 0;
    EntryReport report = plan_entry_report(status.error(), line.args, unexpected_message);
    // The window's process is started before this one ends.
    if (report.notice) show_error_notice(*report.notice);
    std::fputs(report.stderr_line.c_str(), stderr);
    return 1;
}

}  // namespace qv
