/*
 * Decides how an error that ended a mode is reported. Every error becomes a "quorvelle:" line for
 * standard error. A message-window text is added only for ordinary starts whose error is not a
 * cancellation.
 */
#include "linux/launcher/entry_report.h"

namespace qv {

bool is_helper_invocation(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (arg == "--notice" || arg == "--confirmation" || arg == "--serve-clipboard" || arg.starts_with("--linux-"))
            return true;
    }
    return false;
}

EntryReport plan_entry_report(const Error& error, std::span<const std::string> args,
                              const std::function<std::string(std::string_view detail)>& unexpected_message) {
    EntryReport report;
    if (!is_helper_invocation(args) && !error.is_cancelled()) {
        // A visible error shows its own text; any other error is wrapped by the caller's
        // translated "unexpected" message around its display text.
        std::string message = error.is_visible() ? error.visible_text() : unexpected_message(error.display());
        report.notice = "Quorvelle: " + message;
    }
    report.stderr_line = "quorvelle: " + error.display() + "\n";
    return report;
}

}  // namespace qv
