#include "linux/clipboard/clipboard_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "linux/clipboard/clipboard_test_support.h"
#include "linux/clipboard/clipboard_text_paste.h"
#include "linux/clipboard/text_field_clipboard.h"
#include "support/wait.h"

namespace qv {
namespace {

using test::ScopedEnv;

// Neither clipboard service reachable, whatever the machine running the tests has.
struct NoClipboardService {
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv session{"XDG_SESSION_TYPE", std::nullopt};
};

const HelperLaunch real_helper{QV_BINARY, std::chrono::seconds(30)};

TEST(ClipboardWriter, WithoutAClipboardServiceTheCopyFailsWithTheHelpersError) {
    NoClipboardService none;
    const std::string expected = "no clipboard service: neither WAYLAND_DISPLAY nor DISPLAY is set";

    auto text = copy_text_to_clipboard("lost otherwise", real_helper);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().display(), expected);

    auto image = copy_image_to_clipboard(test::noise_image(300, 200, 1), real_helper);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().display(), expected);

    // A text field's copy reports the same error to the editor.
    Status field = text_field_clipboard(
        CopyFieldText{"x"}, std::nullopt, true, [](std::string_view) {}, real_helper);
    ASSERT_FALSE(field);
    EXPECT_EQ(field.error().display(), expected);
}

TEST(ClipboardWriter, HelperThatEndsWithoutAReportIsAFailure) {
    // Reads its whole input like a helper, then ends as if it had crashed.
    test::TempFile script(test::bytes_of("#!/bin/sh\ncat >/dev/null\nexit 0\n"));
    ::chmod(script.path().c_str(), 0700);
    auto helper = copy_text_to_clipboard("abc", HelperLaunch{script.path(), std::chrono::seconds(30)});
    ASSERT_FALSE(helper);
    EXPECT_EQ(helper.error().display(), "the clipboard helper ended without taking the clipboard");
}

TEST(ClipboardWriter, HelperGoneBeforeReadingIsAnErrorNotASignal) {
    // /bin/true ends at once; several megabytes cannot fit in the pipe, so the write
    // meets a closed pipe. The test process must survive that (no SIGPIPE).
    auto helper = copy_image_to_clipboard(test::noise_image(1500, 1000, 2), HelperLaunch{"/bin/true"});
    ASSERT_FALSE(helper);
    EXPECT_NE(helper.error().display().find("writing the clipboard payload"), std::string::npos)
        << helper.error().display();
}

TEST(ClipboardWriter, SilentHelperIsGivenUpAndStopped) {
    // A helper that reads its input but never answers.
    test::TempFile script(test::bytes_of("#!/bin/sh\ncat >/dev/null\necho $$ >\"$0.pid\"\nexec sleep 60\n"));
    ::chmod(script.path().c_str(), 0700);
    auto helper = copy_text_to_clipboard("abc", HelperLaunch{script.path(), std::chrono::milliseconds(1500)});
    ASSERT_FALSE(helper);
    EXPECT_EQ(helper.error().display(), "the clipboard helper did not take the clipboard in time");
    // It was killed and collected, not left running.
    const std::string pid_file = script.path() + ".pid";
    std::string pid = test::run_capture("cat " + pid_file);
    ::unlink(pid_file.c_str());
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(::kill(std::stoi(pid), 0), 0);
}

TEST(ClipboardWriter, HelperGetsItsPipesAndNothingElse) {
    // A descriptor someone forgot to mark close-on-exec must not reach the helper.
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);
    // The helper reports a failure, then lists the descriptors it was given.
    test::TempFile script(
        test::bytes_of("#!/bin/sh\n"
                       "echo \"$QUORVELLE_CLIPBOARD_REPORT_FD $1\" > \"$0.args\"\n"
                       "cat >/dev/null\n"
                       "printf '%s' '-helper says no' >&3\n"
                       "exec ls -l /proc/self/fd/ > \"$0.fds\"\n"));
    ::chmod(script.path().c_str(), 0700);
    auto helper = copy_text_to_clipboard("abc", HelperLaunch{script.path(), std::chrono::seconds(30)});
    ::close(leaky[0]);
    ::close(leaky[1]);
    ASSERT_FALSE(helper);
    // What the helper reports is the copy's error.
    EXPECT_EQ(helper.error().display(), "helper says no");

    const std::string args = test::run_capture("cat " + script.path() + ".args");
    const std::string fds = test::run_capture("cat " + script.path() + ".fds");
    ::unlink((script.path() + ".args").c_str());
    ::unlink((script.path() + ".fds").c_str());
    EXPECT_EQ(args, "3 --serve-clipboard\n");
    std::map<int, std::string> open;
    for (std::size_t start = 0; start < fds.size();) {
        const std::size_t end = std::min(fds.find('\n', start), fds.size());
        const std::string line = fds.substr(start, end - start);
        start = end + 1;
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::size_t name = line.rfind(' ', arrow - 1) + 1;
        open[std::stoi(line.substr(name, arrow - name))] = line.substr(arrow + 4);
    }
    // 0 the payload, 1 the listing, 2 the null device, 3 the report, 4 the folder ls reads.
    ASSERT_EQ(open.size(), 5u) << fds;
    EXPECT_TRUE(open[0].starts_with("pipe:")) << fds;
    EXPECT_EQ(open[1], script.path() + ".fds");
    EXPECT_EQ(open[2], "/dev/null");
    EXPECT_TRUE(open[3].starts_with("pipe:")) << fds;
    EXPECT_TRUE(open[4].starts_with("/proc/")) << fds;
}

TEST(ClipboardWriter, MissingExecutableIsASystemError) {
    auto helper = copy_text_to_clipboard("abc", HelperLaunch{"/nonexistent/quorvelle"});
    ASSERT_FALSE(helper);
    EXPECT_EQ(helper.error().kind(), ErrorKind::System);
    EXPECT_EQ(helper.error().code(), ENOENT);
}

TEST(TextFieldClipboard, KeysThatNeedNoHelper) {
    std::vector<std::string> inserted;
    auto insert = [&](std::string_view text) { inserted.emplace_back(text); };
    // A helper that would be started fails the test: none may be.
    const HelperLaunch never{"/nonexistent/helper"};

    EXPECT_TRUE(text_field_clipboard(KeyNotHandled{}, "a", false, insert, never));
    EXPECT_TRUE(text_field_clipboard(KeyNotHandled{}, "b", true, insert, never));  // Ctrl held: no typing
    EXPECT_TRUE(text_field_clipboard(KeyNotHandled{}, std::nullopt, false, insert, never));
    EXPECT_TRUE(text_field_clipboard(KeyHandled{}, "c", false, insert, never));
    EXPECT_TRUE(text_field_clipboard(CopyFieldText{""}, std::nullopt, true, insert, never));
    EXPECT_EQ(inserted, std::vector<std::string>{"a"});
}

TEST(TextFieldClipboard, PasteWithoutAClipboardServiceEndsWithItsError) {
    NoClipboardService none;
    ClipboardTextPaste paste;
    std::optional<ClipboardTextPaste::Outcome> outcome;
    ASSERT_TRUE(test::wait_for([&] { return (outcome = paste.take()).has_value(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().display(), "no clipboard service: neither WAYLAND_DISPLAY nor DISPLAY is set");
    EXPECT_FALSE(paste.take());  // given once
}

}  // namespace
}  // namespace qv
