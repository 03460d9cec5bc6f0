#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/clipboard/clipboard_writer.h"
#include "linux/clipboard/text_field_clipboard.h"
#include "linux/clipboard/x11/x11_clipboard.h"
#include "support/environment.h"
#include "support/wait.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;

const HelperLaunch helper_launch{QV_BINARY, std::chrono::seconds(60)};

std::string xclip_out(const std::string& target) {
    int status = -1;
    std::string out = test::run_capture("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << "xclip -o -t " << target;
    return out;
}

// Takes the clipboard with xclip, as a user copying in another program would. xclip
// stays behind as the owner until the next test takes the clipboard.
void xclip_in(const std::string& bytes, const std::string& target = "UTF8_STRING") {
    test::TempFile input(test::bytes_of(bytes));
    int status = -1;
    test::run_capture("xclip -i -selection clipboard -t '" + target + "' " + input.path() + " >/dev/null 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    // xclip takes the clipboard from a background copy of itself: wait until it has.
    EXPECT_TRUE(test::wait_for([&] {
        return test::run_capture("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null") == bytes;
    })) << "xclip did not take the clipboard";
}

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A bare X11 client for what no command-line tool does: stop halfway through a transfer,
// or own the clipboard without ever answering.
class RawX11 {
public:
    RawX11() : connection_(xcb_connect(nullptr, nullptr)) {
        EXPECT_EQ(xcb_connection_has_error(connection_), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection_);
    }
    ~RawX11() { xcb_disconnect(connection_); }

    xcb_atom_t atom(const char* name) {
        test::XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Asks for the clipboard in `target` and returns the type of what the owner stored.
    xcb_atom_t convert(const char* target) {
        const xcb_atom_t property = atom("RAW_TEST_PROPERTY");
        xcb_convert_selection(connection_, window_, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        for (;;) {
            test::XcbReply<xcb_generic_event_t> event(xcb_wait_for_event(connection_));
            if (!event) return XCB_NONE;
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (notify->property == XCB_NONE) return XCB_NONE;
            break;
        }
        test::XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr));
        return reply ? reply->type : XCB_NONE;
    }

    // Deletes the INCR property, so the owner sends the first piece, and waits for it.
    bool take_first_piece() {
        const xcb_atom_t property = atom("RAW_TEST_PROPERTY");
        xcb_delete_property(connection_, window_, property);
        xcb_flush(connection_);
        for (;;) {
            test::XcbReply<xcb_generic_event_t> event(xcb_wait_for_event(connection_));
            if (!event) return false;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE) return true;
        }
    }

    void own_clipboard() {
        xcb_set_selection_owner(connection_, window_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    void clear_clipboard() {
        xcb_set_selection_owner(connection_, XCB_NONE, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
};

class X11Clipboard : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(test::required_env("DISPLAY").empty()); }

    // The helper must find the X server, not the Wayland compositor the harness also runs.
    ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv no_session_{"XDG_SESSION_TYPE", std::nullopt};
};

TEST_F(X11Clipboard, CopiedTextReadsBackInEveryTextFormUntilAnotherProgramCopies) {
    const std::string text = "Grüße, 世界 🙂\nline two\ttab";
    auto helper = copy_text_to_clipboard(text, helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();

    EXPECT_EQ(xclip_out("UTF8_STRING"), text);
    EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), text);
    const std::string targets = xclip_out("TARGETS");
    for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8"})
        EXPECT_NE(targets.find(target), std::string::npos) << target << " missing from\n" << targets;
    EXPECT_EQ(targets.find("image/png"), std::string::npos);
    RawX11 raw;
    EXPECT_EQ(raw.convert("TIMESTAMP"), XCB_ATOM_INTEGER);
    EXPECT_EQ(raw.convert("image/png"), static_cast<xcb_atom_t>(XCB_NONE));  // refused, not a stale answer

    // Our own reader agrees.
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client) << client.error().display();
    auto read = read_clipboard_text(**client);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, text);

    int status = -1;
    test::run_capture("echo x | xclip -i -selection clipboard >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

TEST_F(X11Clipboard, LargeImageGoesThroughIncrToSeveralReadersAtOnce) {
    const BgraImage image = test::noise_image(3000, 2000, 11);
    auto helper = copy_image_to_clipboard(image, helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();

    {
        // A reader that is told INCR and then vanishes without taking anything.
        RawX11 vanishing;
        EXPECT_EQ(vanishing.convert("image/png"), vanishing.atom("INCR"));
    }

    char folder_pattern[] = "/tmp/quorvelle-xclip.XXXXXX";
    ASSERT_NE(::mkdtemp(folder_pattern), nullptr);
    const std::string folder = folder_pattern;
    int status = -1;
    test::run_capture(
        "cd " + folder + " && for n in 1 2 3; do xclip -o -selection clipboard -t image/png > $n.png & done; wait",
        &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        const std::vector<std::uint8_t> png = test::read_file(folder + "/" + name);
        EXPECT_GT(png.size(), 16u << 20) << name;  // larger than one request: only INCR carries it
        auto decoded = test::decode_png_for_test(png);
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(decoded->width, image.width);
        EXPECT_EQ(decoded->height, image.height);
        EXPECT_TRUE(decoded->pixels == image.pixels) << name << ": pixels differ";
        ::unlink((folder + "/" + name).c_str());
    }
    ::rmdir(folder.c_str());

    // Our own reader follows INCR too.
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client);
    auto png = read_clipboard_png(**client);
    ASSERT_TRUE(png) << png.error().display();
    auto decoded = test::decode_png_for_test(*png);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->pixels == image.pixels);

    test::run_capture("echo x | xclip -i -selection clipboard >/dev/null 2>&1", &status);
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

TEST_F(X11Clipboard, CopyOutlivesTheProcessThatMadeIt) {
    const std::string text = "still here after the editor closed";
    const pid_t editor = ::fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        auto helper = copy_text_to_clipboard(text, helper_launch);
        ::_exit(helper ? 0 : 1);
    }
    ASSERT_EQ(test::wait_for_exit(editor), 0);
    EXPECT_EQ(xclip_out("UTF8_STRING"), text);
    xclip_in("next");
}

TEST_F(X11Clipboard, SecondCopyEndsTheFirstHelper) {
    auto first = copy_text_to_clipboard("first", helper_launch);
    ASSERT_TRUE(first) << first.error().display();
    auto second = copy_text_to_clipboard("second", helper_launch);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(test::wait_for_exit(first->pid), 0);
    EXPECT_EQ(xclip_out("UTF8_STRING"), "second");
    xclip_in("next");
    EXPECT_EQ(test::wait_for_exit(second->pid), 0);
}

TEST_F(X11Clipboard, WaylandSessionWithoutAUsableCompositorFallsBackToX11) {
    ScopedEnv broken_wayland("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
    auto helper = copy_text_to_clipboard("through Xwayland", helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();
    EXPECT_EQ(xclip_out("UTF8_STRING"), "through Xwayland");
    xclip_in("next");
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

TEST_F(X11Clipboard, ReadsTextInItsUtf8OrLatin1Form) {
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client) << client.error().display();

    xclip_in("naïve café");
    EXPECT_EQ(read_clipboard_text(**client).value(), "naïve café");

    // An owner with only the Latin-1 STRING form.
    xclip_in("caf\xe9 \xa9", "STRING");
    EXPECT_EQ(read_clipboard_text(**client).value(), "café ©");

    // The paste of a text field inserts what was read.
    std::string inserted;
    ASSERT_TRUE(
        text_field_clipboard(PasteIntoField{}, std::nullopt, true, [&](std::string_view text) { inserted += text; }));
    EXPECT_EQ(inserted, "café ©");
}

TEST_F(X11Clipboard, ImageOnlyOrEmptyClipboardHasNoText) {
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client) << client.error().display();

    const std::string png = "\x89PNG not really, but the clipboard does not care";
    xclip_in(png, "image/png");
    auto text = read_clipboard_text(**client);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_FALSE(*text);
    EXPECT_EQ(read_clipboard_png(**client).value(), as_bytes(png));
    bool inserted = false;
    EXPECT_TRUE(text_field_clipboard(PasteIntoField{}, std::nullopt, true, [&](std::string_view) { inserted = true; }));
    EXPECT_FALSE(inserted);

    RawX11 raw;
    raw.clear_clipboard();
    auto nothing = read_clipboard_text(**client);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    auto no_png = read_clipboard_png(**client);
    ASSERT_FALSE(no_png);
    EXPECT_EQ(no_png.error().display(), "the clipboard holds no image");
}

TEST_F(X11Clipboard, OwnerThatNeverAnswersTimesOut) {
    RawX11 silent;
    silent.own_clipboard();
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client);
    auto text = read_clipboard_text(**client, 300ms);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().display(), "the clipboard's owner did not answer in time");
    xclip_in("next");
}

TEST_F(X11Clipboard, StalledReaderIsDroppedWhileOthersAreServed) {
    auto owner = open_x11_clipboard();
    ASSERT_TRUE(owner) << owner.error().display();
    std::vector<std::uint8_t> data(20u << 20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    ClipboardContent content{{"application/x-quorvelle-test"}, data};

    std::promise<void> owned;
    auto serving = std::async(std::launch::async, [&] {
        return (*owner)->serve(
            content, [&] { owned.set_value(); }, ServeOptions{5s});
    });
    ASSERT_EQ(owned.get_future().wait_for(30s), std::future_status::ready);

    // One reader takes the first piece and then stops reading, but stays connected.
    RawX11 stalled;
    ASSERT_EQ(stalled.convert("application/x-quorvelle-test"), stalled.atom("INCR"));
    ASSERT_TRUE(stalled.take_first_piece());

    // Others are served meanwhile.
    EXPECT_EQ(as_bytes(xclip_out("application/x-quorvelle-test")), data);

    // Once another program owns the clipboard the owner returns: that can only happen
    // after the stalled transfer was given up.
    xclip_in("next");
    ASSERT_EQ(serving.wait_for(30s), std::future_status::ready);
    Status status = serving.get();
    EXPECT_TRUE(status) << status.error().display();
}

struct HostilePayload {
    const char* name;
    std::string payload;
    const char* stderr_line;
};

TEST_F(X11Clipboard, HostilePayloadsEndTheHelperWithTheirErrors) {
    using namespace std::string_literals;
    const HostilePayload cases[] = {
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
    xclip_in("kept");
    for (const HostilePayload& c : cases) {
        test::HelperRun run = test::run_helper_to_end(as_bytes(c.payload));
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.output, c.stderr_line) << c.name;
    }
    // None of them touched what was on the clipboard.
    EXPECT_EQ(xclip_out("UTF8_STRING"), "kept");

    // The flag selects the helper wherever it stands, before every other mode.
    int status = -1;
    const std::string out =
        test::run_capture("'" QV_BINARY "' --capture --serve-clipboard --instant < /dev/null 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "quorvelle: empty clipboard payload\n");

    test::HelperRun unreachable = test::run_helper_to_end(as_bytes("Tfine"), "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.output, "quorvelle: no clipboard service: neither WAYLAND_DISPLAY nor DISPLAY is set\n");
}

}  // namespace
}  // namespace qv
