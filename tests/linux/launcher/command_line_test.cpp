/*
 * Checks how the launcher reads its command line. select_mode maps the arguments to a single Mode.
 * capture_path_at_start decides whether a capture starts before the mode runs, and by which path.
 * read_command_line turns argv into lossy UTF-8 text but keeps the first argument's raw bytes.
 * lossy_text replaces invalid bytes. The table-driven tests print each argument in brackets, so an
 * empty argument still shows on failure.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/launcher/command_line.h"
#include "support/environment.h"

namespace {

using qv::Mode;

// The cases fix the precedence. --serve-clipboard beats --instant, and --instant beats --capture.
// A document name before --capture gives Document, but one after it leaves Capture. "-", "-x" and
// "" count as documents, while an unknown "--" flag leaves Resident. --linux-diagnostic and the
// probes beat --linux-magnifier-off, which in turn beats --instant.
TEST(CommandLine, ModesAreTriedInTheirFixedOrder) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{"quorvelle"}, Mode::Resident},
        {{"quorvelle", "--capture"}, Mode::Capture},
        {{"quorvelle", "--capture", "--instant"}, Mode::Instant},
        {{"quorvelle", "doc.quorv", "--capture"}, Mode::Document},
        {{"quorvelle", "--capture", "doc.quorv"}, Mode::Capture},
        {{"quorvelle", "-"}, Mode::Document},
        {{"quorvelle", "-x"}, Mode::Document},
        {{"quorvelle", ""}, Mode::Document},
        {{"quorvelle", "--unknown"}, Mode::Resident},
        {{"quorvelle", "doc.quorv", "--linux-document-probe"}, Mode::Document},
        {{"quorvelle", "--confirmation", "x", "--notice"}, Mode::MessageWindow},
        {{"quorvelle", "--notice"}, Mode::MessageWindow},
        {{"quorvelle", "--instant", "--serve-clipboard"}, Mode::ClipboardHelper},
        {{"quorvelle", "--linux-magnifier-off", "--linux-diagnostic", "out"}, Mode::Diagnostic},
        {{"quorvelle", "--linux-magnifier-off", "--linux-x11-probe"}, Mode::X11Probe},
        {{"quorvelle", "--linux-magnifier-off", "--linux-magnifier-probe"}, Mode::MagnifierProbe},
        {{"quorvelle", "--instant", "--linux-magnifier-off"}, Mode::MagnifierOff},
        // The program path is an argument like any other.
        {{"--instant"}, Mode::Instant},
        // Whole arguments only, case-sensitive.
        {{"quorvelle", "--Instant", "--capture=1"}, Mode::Resident},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Without brackets an empty argument would vanish from the failure message.
        for (const auto& arg : c.args) shown += "[" + arg + "]";
        EXPECT_EQ(qv::select_mode(c.args), c.mode) << shown;
    }
}

// A capture begins as the process starts, before the mode runs: only for the editor's
// capture and the instant screenshot, and by
// the path the session points to.
TEST(CommandLine, ACaptureBeginsAtStartByTheSessionsPath) {
    using qv::CapturePath;
    // A path is expected only when the mode is Capture or Instant: X11ThenPortal in an x11 session
    // and PortalOnly in a wayland one. A document or diagnostic run that also carries --capture
    // gets none.
    struct Case {
        std::vector<std::string> args;
        const char* session;
        std::optional<CapturePath> path;
    } cases[] = {
        {{"quorvelle", "--capture"}, "x11", CapturePath::X11ThenPortal},
        {{"quorvelle", "--capture"}, "wayland", CapturePath::PortalOnly},
        {{"quorvelle", "--capture", "--instant"}, "x11", CapturePath::X11ThenPortal},
        {{"quorvelle", "--instant"}, "wayland", CapturePath::PortalOnly},
        {{"quorvelle", "doc.quorv", "--capture"}, "wayland", std::nullopt},
        {{"quorvelle"}, "x11", std::nullopt},
        {{"quorvelle", "--linux-diagnostic", "out", "--capture"}, "wayland", std::nullopt},
    };
    for (const Case& c : cases) {
        const qv::test::ScopedEnv session("XDG_SESSION_TYPE", c.session);
        // WAYLAND_DISPLAY is the same in every case, so only XDG_SESSION_TYPE tells the x11 cases
        // from the wayland ones.
        const qv::test::ScopedEnv wayland("WAYLAND_DISPLAY", std::string("wayland-0"));
        std::string shown;
        for (const auto& arg : c.args) shown += "[" + arg + "]";
        EXPECT_EQ(qv::capture_path_at_start(c.args), c.path) << shown << " in a " << c.session << " session";
    }
}

TEST(CommandLine, ArgumentsBecomeTextButTheDocumentPathStaysRaw) {
    // document holds a byte that is not valid UTF-8, so its text form and its raw bytes differ.
    std::string program = "quorvelle", document = "caf\xe9.quorv", flag = "--capture";
    char* argv[] = {program.data(), document.data(), flag.data(), nullptr};
    qv::CommandLine line = qv::read_command_line(argv);
    // In args the invalid byte becomes the replacement sequence, while raw_first below keeps the
    // untouched bytes of argv[1].
    EXPECT_EQ(line.args, (std::vector<std::string>{"quorvelle", "caf\xEF\xBF\xBD.quorv", "--capture"}));
    EXPECT_EQ(line.raw_first, document);

    char* alone[] = {program.data(), nullptr};
    // With nothing after the program path, raw_first holds no value.
    EXPECT_FALSE(qv::read_command_line(alone).raw_first);
}

TEST(CommandLine, LossyTextReplacesEachInvalidByte) {
    EXPECT_EQ(qv::lossy_text("plain é ✓"), "plain é ✓");
    // Valid replacement bytes already in the input pass through unchanged and are not replaced
    // again.
    EXPECT_EQ(qv::lossy_text("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
    EXPECT_EQ(qv::lossy_text("a\xff\xfe"
                             "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    // A lead byte cut off at the end of the input becomes one replacement.
    EXPECT_EQ(qv::lossy_text("\xc3"), "\xEF\xBF\xBD");
    // Surrogates are not valid UTF-8, so each of the three bytes is replaced on its own.
    EXPECT_EQ(qv::lossy_text("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

}  // namespace
