/*
 * Runs the clipboard tests shared by every backend against the session given as the test
 * parameter. SetUp leaves only that backend's display in reach. Tests copy through the program's
 * helper process and read back with both the session's own paste tool and the program's client.
 * Most tests end with another program's copy, which takes ownership away and lets the helper exit
 * with status 0, and the tests wait for that exit by pid.
 */
#include "integration/clipboard/clipboard_suite.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "linux/clipboard/clipboard_read.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/clipboard/clipboard_text_paste.h"
#include "linux/clipboard/clipboard_writer.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace qv::test {

using namespace std::chrono_literals;

namespace {

// One launch setting for every helper started here: the binary the build names in QV_BINARY, with
// a 60-second duration.
const HelperLaunch helper_launch{QV_BINARY, std::chrono::seconds(60)};

}  // namespace

void Clipboard::SetUp() {
    // Fails before anything is hidden when the session's display variable is unset.
    ASSERT_FALSE(required_env(session().display_variable).empty());
    // The session type would send the program to the other backend first.
    std::vector<const char*> hidden = session().hidden;
    hidden.push_back("XDG_SESSION_TYPE");
    // Each ScopedEnv made with nullopt unsets its variable, and hidden_ keeps them all alive until
    // the fixture is destroyed.
    for (const char* name : hidden) hidden_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
}

ClipboardTextPaste::Outcome Clipboard::paste_outcome(std::chrono::milliseconds deadline) {
    // The paste starts at construction, and take is polled until it yields an outcome. The poll
    // allows 20 s beyond the paste's own deadline, so a paste that keeps its deadline is never cut
    // off by the poll.
    ClipboardTextPaste paste(deadline);
    std::optional<ClipboardTextPaste::Outcome> outcome;
    EXPECT_TRUE(wait_for([&] { return (outcome = paste.take()).has_value(); }, deadline + 20s));
    // The missing outcome is already recorded as a failure by EXPECT_TRUE, and fail's value is
    // returned so the caller can go on.
    if (!outcome) return fail("no outcome");
    return std::move(*outcome);
}

std::string Clipboard::paste(const std::string& type) {
    int status = -1;
    // Standard error is discarded so only the pasted bytes come back. A non-zero exit is reported
    // together with the command that caused it.
    std::string out = run_capture(session().paste_command(type) + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << session().paste_command(type);
    return out;
}

TEST_P(Clipboard, CopiedTextReadsBackInEveryTextFormUntilAnotherProgramCopies) {
    // Two-, three- and four-byte UTF-8 characters plus a newline and a tab, any of which a lossy
    // conversion or line-ending change would alter.
    const std::string text = "Grüße, 世界 🙂\nline two\ttab";
    auto helper = copy_text_to_clipboard(text, helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();

    // Both text targets read by another program, then the program's own reader on a fresh client,
    // must give identical bytes.
    EXPECT_EQ(paste("UTF8_STRING"), text);
    EXPECT_EQ(paste("text/plain;charset=utf-8"), text);
    auto client = session().open();
    ASSERT_TRUE(client) << client.error().display();
    auto read = read_clipboard_text(**client);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, text);

    session().copy("x", "text/plain;charset=utf-8");
    // Once another program owns the clipboard, the helper must end by itself with status 0.
    EXPECT_EQ(wait_for_exit(helper->pid), 0);
}

TEST_P(Clipboard, LargeImageReadsBackPixelForPixelToSeveralReadersAtOnce) {
    // 3000 × 2000 pixels are 24,000,000 BGRA bytes before compression.
    const BgraImage image = noise_image(3000, 2000, 11);
    auto helper = copy_image_to_clipboard(image, helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();

    // A reader that goes away partway leaves the others unharmed.
    session().leave_midway("image/png");

    const TempFolder temp("quorvelle-paste");
    const std::string folder = temp.path().string();
    int status = -1;
    // The three pastes run as background jobs, and wait holds the shell until all have ended, so
    // the helper serves them at once. Only the shell's overall status is checked, not each
    // paste's.
    run_capture(
        "cd " + folder + " && for n in 1 2 3; do " + session().paste_command("image/png") + " > $n.png & done; wait",
        &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        const std::vector<std::uint8_t> png = read_file(folder + "/" + name);
        EXPECT_GT(png.size(), 16u << 20) << name;  // larger than one X11 request: only INCR carries it there
        auto decoded = decode_png_for_test(png);
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(decoded->width, image.width);
        EXPECT_EQ(decoded->height, image.height);
        // A transfer that drops or reorders bytes fails either in decoding or in this
        // pixel-by-pixel comparison.
        EXPECT_TRUE(decoded->pixels == image.pixels) << name << ": pixels differ";
    }

    // Our own reader too.
    auto client = session().open();
    ASSERT_TRUE(client) << client.error().display();
    auto png = read_clipboard_png(**client);
    ASSERT_TRUE(png) << png.error().display();
    auto decoded = decode_png_for_test(*png);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->pixels == image.pixels);

    session().copy("x", "text/plain;charset=utf-8");
    EXPECT_EQ(wait_for_exit(helper->pid), 0);
}

TEST_P(Clipboard, CopyOutlivesTheProcessThatMadeIt) {
    const std::string text = "still here after the editor closed";
    // The copy is made in a forked child that exits right after starting its helper. _exit skips
    // the exit handlers and stdio flushing the child inherited from the test program.
    const pid_t editor = ::fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        auto helper = copy_text_to_clipboard(text, helper_launch);
        ::_exit(helper ? 0 : 1);
    }
    // Only the child is waited for. The helper it started must keep serving after the child is
    // gone, and the final copy ends that helper, whose pid this process never learns.
    ASSERT_EQ(wait_for_exit(editor), 0);
    EXPECT_EQ(paste("text/plain;charset=utf-8"), text);
    session().copy("next", "text/plain;charset=utf-8");
}

TEST_P(Clipboard, SecondCopyEndsTheFirstHelper) {
    // The first helper must exit with 0 as soon as the second owns the clipboard, and the paste
    // must then show the second text.
    auto first = copy_text_to_clipboard("first", helper_launch);
    ASSERT_TRUE(first) << first.error().display();
    auto second = copy_text_to_clipboard("second", helper_launch);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(wait_for_exit(first->pid), 0);
    EXPECT_EQ(paste("text/plain;charset=utf-8"), "second");
    session().copy("next", "text/plain;charset=utf-8");
    EXPECT_EQ(wait_for_exit(second->pid), 0);
}

TEST_P(Clipboard, ReadsTextAndTellsImageOnlyAndEmptyApart) {
    auto client = session().open();
    ASSERT_TRUE(client) << client.error().display();

    // Another program's copy is read both synchronously on the open client and by the text-field
    // paste that runs on its own thread.
    session().copy("naïve café", "text/plain;charset=utf-8");
    EXPECT_EQ(read_clipboard_text(**client).value(), "naïve café");
    // The paste of a text field reads the same on its own thread.
    EXPECT_EQ(paste_outcome().value(), "naïve café");

    const std::string png = "\x89PNG not really, but the clipboard does not care";
    // When the content is offered only as image/png, the text read succeeds with no text in it.
    // The PNG read returns the exact bytes, since nothing checks that they form a PNG.
    session().copy(png, "image/png");
    auto text = read_clipboard_text(**client);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_FALSE(*text);
    EXPECT_EQ(read_clipboard_png(**client).value(), bytes_of(png));
    EXPECT_FALSE(paste_outcome().value());

    // With no owner at all, reading text is an empty success, while reading a PNG is an error with
    // its own message.
    session().clear();
    auto nothing = read_clipboard_text(**client);
    ASSERT_TRUE(nothing) << nothing.error().display();
    EXPECT_FALSE(*nothing);
    auto no_png = read_clipboard_png(**client);
    ASSERT_FALSE(no_png);
    EXPECT_EQ(no_png.error().display(), "the clipboard holds no image");
}

TEST_P(Clipboard, PasteGivesUpAtItsDeadlineWhileTheOwnerKeepsSending) {
    // drip returns only after the dripping owner holds the clipboard.
    std::unique_ptr<DrippingOwner> owner = session().drip();
    ASSERT_TRUE(owner);
    // Every byte comes within 1.5 s, yet the whole read ends at its deadline.
    ClipboardTextPaste::Outcome outcome = paste_outcome(2s);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), "the clipboard's owner did not finish in time");

    // A paste dropped while the owner sends stops at once, long before its deadline.
    auto dropped = std::async(std::launch::async, [&] {
        ClipboardTextPaste paste(10min);
        EXPECT_TRUE(owner->sends_another());
        EXPECT_FALSE(paste.take());
    });
    EXPECT_EQ(dropped.wait_for(60s), std::future_status::ready);
}

TEST_P(Clipboard, StalledReaderIsDroppedWhileOthersAreServed) {
    auto owner = session().open();
    ASSERT_TRUE(owner) << owner.error().display();
    // 20 MiB in a type only this test offers, so no other owner's data can answer for it.
    std::vector<std::uint8_t> data(20u << 20);
    // The i / 4096 term shifts the cycle of i * 7 every 4096 bytes. Byte 0 is 0 and byte 4096 is
    // (28672 + 1) mod 256 = 1, although i * 7 alone repeats every 256 bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    ClipboardContent content{{"application/x-quorvelle-test"}, data};

    // Long enough that a reader slowed down by a busy machine is not taken for a stalled one.
    std::promise<void> owned;
    auto serving = std::async(std::launch::async, [&] {
        // serve blocks until the clipboard is lost, and the callback fires once ownership is held.
        return (*owner)->serve(
            content, [&] { owned.set_value(); }, ServeOptions{5s});
    });
    // Stalling and pasting only test anything once serve really owns the clipboard.
    ASSERT_EQ(owned.get_future().wait_for(30s), std::future_status::ready);

    // started returns once the stalled reader has taken the start of the transfer, so the paste
    // below overlaps a stuck transfer.
    std::unique_ptr<StalledReader> stalled = session().stall("application/x-quorvelle-test");
    ASSERT_TRUE(stalled && stalled->started());
    // Others are served meanwhile.
    EXPECT_EQ(bytes_of(paste("application/x-quorvelle-test")), data);

    // Once another program owns the clipboard the owner returns: that can only happen
    // after the stalled transfer was given up.
    session().copy("next", "text/plain;charset=utf-8");
    // serve's Status must be success: dropping a stalled reader is not an error for the owner.
    ASSERT_EQ(serving.wait_for(30s), std::future_status::ready);
    Status status = serving.get();
    EXPECT_TRUE(status) << status.error().display();
}

TEST_P(Clipboard, HostilePayloadsEndTheHelperWithTheirErrors) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string payload;
        const char* stderr_line;
    };
    // Each case's name says what its payload breaks. Each payload is run through a fresh helper to
    // its end, which must exit with 1 and print exactly the listed line to standard error.
    const Case cases[] = {
        {"empty", "", "quorvelle: empty clipboard payload\n"},
        {"short image", "I\x02\x00\x00"s, "quorvelle: short image payload\n"},
        {"one byte short",
         "I\x01\x00\x00\x00\x01\x00\x00\x00"
         "abc"s,
         "quorvelle: image payload length\n"},
        {"one byte long",
         "I\x01\x00\x00\x00\x01\x00\x00\x00"
         "abcde"s,
         "quorvelle: image payload length\n"},
        {"2^31 squared", "I\x00\x00\x00\x80\x00\x00\x00\x80rgbargba"s, "quorvelle: image payload length\n"},
        {"lower-case i", "i\x01\x00\x00\x00\x01\x00\x00\x00rgba"s, "quorvelle: unknown clipboard payload\n"},
        {"bad UTF-8", "Tok\xc3("s, "quorvelle: invalid UTF-8 in clipboard text at byte 2\n"},
        {"empty image", "I\x00\x00\x00\x00\x00\x00\x00\x00"s,
         "quorvelle: cannot put an empty image on the clipboard\n"},
    };
    // Text put there beforehand by another program, to show that a helper rejecting its payload
    // never takes the clipboard.
    session().copy("kept", "text/plain;charset=utf-8");
    for (const Case& c : cases) {
        HelperRun run = run_helper_to_end(bytes_of(c.payload));
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.output, c.stderr_line) << c.name;
    }
    // None of them touched what was on the clipboard.
    EXPECT_EQ(paste("text/plain;charset=utf-8"), "kept");

    // The flag selects the helper wherever it stands, before every other mode.
    int status = -1;
    // --serve-clipboard placed between other flags, with empty input, must still reach the
    // helper's empty-payload error.
    const std::string out =
        run_capture("'" QV_BINARY "' --capture --serve-clipboard --instant < /dev/null 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "quorvelle: empty clipboard payload\n");

    // The payload is acceptable, but env -u removes both display variables, so the helper fails on
    // finding no clipboard service.
    HelperRun unreachable = run_helper_to_end(bytes_of("Tfine"), "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.output, "quorvelle: no clipboard service: neither WAYLAND_DISPLAY nor DISPLAY is set\n");
}

}  // namespace qv::test
