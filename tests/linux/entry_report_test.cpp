/*
 * Checks plan_entry_report, which turns an Error and the program's arguments into an optional
 * window notice and a line for standard error. Each case pairs an Error kind (visible, plain or
 * cancelled) with an argument list. The expected values show four rules: visible errors are shown
 * as given, plain ones go through the supplied unexpected-text function, cancelled ones open no
 * window, and runs with a helper flag open no window either.
 */
#include "linux/launcher/entry_report.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Stands in for the translated text for unexpected errors: plain errors reach the notice only
// through this function, so the "plain" case's notice is this prefix followed by the detail.
std::string english_unexpected(std::string_view detail) { return "Something went wrong.\n" + std::string(detail); }

TEST(EntryReport, WhichErrorsOpenAWindowAndWhatEveryOnePrints) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Error error;
        std::optional<std::string> notice;
        std::string stderr_line;
    } cases[] = {
        {"visible", {"quorvelle", "--capture"}, Error::visible("Das Bild ist beschädigt."),
         "Quorvelle: Das Bild ist beschädigt.", "quorvelle: Das Bild ist beschädigt.\n"},
        {"visible empty", {"quorvelle"}, Error::visible(""), "Quorvelle: ", "quorvelle: \n"},
        {"plain", {"quorvelle", "--capture"}, Error::plain("XDG_RUNTIME_DIR is not set"),
         "Quorvelle: Something went wrong.\nXDG_RUNTIME_DIR is not set", "quorvelle: XDG_RUNTIME_DIR is not set\n"},
        {"cancelled", {"quorvelle", "--capture"}, Error::cancelled(), std::nullopt,
         "quorvelle: screenshot cancelled\n"},
        {"notice helper", {"quorvelle", "--notice", "x"}, Error::plain("boom"), std::nullopt, "quorvelle: boom\n"},
        {"confirmation helper", {"quorvelle", "--confirmation", "x"}, Error::visible("v"), std::nullopt,
         "quorvelle: v\n"},
        {"clipboard helper", {"quorvelle", "--serve-clipboard"}, Error::plain("boom"), std::nullopt,
         "quorvelle: boom\n"},
        {"linux probe", {"quorvelle", "--linux-x11-probe"}, Error::plain("boom"), std::nullopt, "quorvelle: boom\n"},
        {"flag as program path", {"--notice"}, Error::plain("boom"), std::nullopt, "quorvelle: boom\n"},
        {"similar but not a helper", {"quorvelle", "--noticed", "-linux-x"}, Error::plain("boom"),
         "Quorvelle: Something went wrong.\nboom", "quorvelle: boom\n"},
    };
    // The last two cases pin down the helper match. An exact flag stops the notice even where the
    // program path belongs, while near misses such as "--noticed" or "-linux-x" still get one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryReport report = plan_entry_report(c.error, c.args, english_unexpected);
        EXPECT_EQ(report.notice, c.notice);
        EXPECT_EQ(report.stderr_line, c.stderr_line);
    }
}

}  // namespace
}  // namespace qv
