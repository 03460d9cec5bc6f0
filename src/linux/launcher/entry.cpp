#include "linux/launcher/entry.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "linux/clipboard/clipboard_helper.h"
#include "linux/launcher/entry_report.h"
#include "linux/launcher/spawn.h"
#include "linux/notice/notice_request.h"
#include "linux/notice/notice_window.h"
#include "linux/resident/resident.h"
#include "text/current_language.h"
#include "text/language_selection.h"
#include "text/messages.h"

namespace qv {
namespace {

constexpr std::string_view usage_text =
    "Usage: quorvelle [MODE]\n"
    "\n"
    "Without a mode Quorvelle stays in the notification area.\n"
    "  --capture             capture the desktop and open the editor\n"
    "  --instant             save the whole desktop to the Desktop folder\n"
    "  FILE                  open an editable image\n"
    "  --notice TEXT         show a message window for six seconds\n"
    "  --confirmation TEXT   show a short confirmation window\n"
    "  --serve-clipboard     keep the clipboard payload read from standard input\n"
    "  --help                show this text\n";

std::string unexpected_message(std::string_view detail) {
    return format_message(current_language(), MessageId::ErrorUnexpected, {{"detail", detail}});
}

}  // namespace

void select_interface_language(std::span<const std::string> args) {
    if (is_helper_invocation(args)) return;
    // A settings file that cannot be read must not stop the program: the locale decides.
    std::uint8_t setting = language_automatic;
    if (Result<Settings> settings = load_settings()) setting = settings->language;
    set_current_language(language_from_locale(setting, system_locale()));
}

Status run_command_line(const std::vector<std::string>& args) {
    select_interface_language(args);
    if (std::find(args.begin(), args.end(), "--serve-clipboard") != args.end()) return run_clipboard_helper();
    if (is_notice_invocation(args)) return run_notice_window(args);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help") {
            std::fputs(usage_text.data(), stdout);
            return {};
        }
    }
    // No mode asked for: the notification-area icon; a second start goes on as a capture.
    if (args.size() <= 1) {
        Result<bool> resident = run_resident();
        if (!resident) return fail(resident.error());
        if (*resident) return {};
    }
    return fail("capture and the editor are not part of this build yet");
}

int run_entry(const std::vector<std::string>& args) {
    Status status = run_command_line(args);
    if (status) return 0;
    EntryReport report = plan_entry_report(status.error(), args, unexpected_message);
    // The window's process is started before this one ends.
    if (report.notice) show_error_notice(*report.notice);
    std::fputs(report.stderr_line.c_str(), stderr);
    return 1;
}

}  // namespace qv
