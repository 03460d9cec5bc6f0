/*
 * Runs the shared clipboard suite against an X11 server and adds cases only X11 has. Text goes
 * onto the clipboard through xclip or the program's own helper, and comes back through xclip, the
 * program's reader, or RawX11, a bare xcb client that can stop a transfer after the INCR notice or
 * own the clipboard without ever answering. DrippingX11Owner plays an owner that opens every text
 * transfer with INCR and then sends one byte at a time from its own thread. x11_session hands
 * these pieces to the parameterised suite, and the X11Clipboard fixture removes the Wayland and
 * session variables so the code under test picks X11.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration/clipboard/clipboard_suite.h"
#include "integration/x11/x11_editor_fixture.h"
#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/clipboard/clipboard_writer.h"
#include "linux/clipboard/x11/x11_clipboard.h"
#include "support/environment.h"
#include "support/wait.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::Clipboard;
using test::ScopedEnv;
using test::X11Editor;

const HelperLaunch helper_launch{QV_BINARY, std::chrono::seconds(60)};

// Stderr is dropped so only the owner's bytes come back; a non-zero exit, as when the owner
// refuses the target, fails the test but still returns whatever was read.
std::string xclip_out(const std::string& target) {
    int status = -1;
    std::string out = test::run_capture("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << "xclip -o -t " << target;
    return out;
}

// Takes the clipboard with xclip, as a user copying in another program would. xclip
// stays behind as the owner until the next test takes the clipboard.
void xclip_in(const std::string& bytes, const std::string& target = "UTF8_STRING") {
    // The bytes reach xclip through a file rather than the command line, so Latin-1 and other
    // bytes that are not valid UTF-8 arrive unchanged.
    test::TempFile input(test::bytes_of(bytes));
    int status = -1;
    test::run_capture("xclip -i -selection clipboard -t '" + target + "' " + input.path() + " >/dev/null 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    // xclip takes the clipboard from a background copy of itself: wait until it has.
    EXPECT_TRUE(test::wait_for([&] {
        // Reads back in the same target until the bytes match exactly; the previous owner's
        // content or an empty read keeps it waiting.
        return test::run_capture("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null") == bytes;
    })) << "xclip did not take the clipboard";
}

// A bare X11 client for what no command-line tool does: stop halfway through a transfer,
// or own the clipboard without ever answering.
class RawX11 {
public:
    // Opens a connection on $DISPLAY and a 1×1 input-only window that receives property-change
    // events; this window is the requestor for convert and take_first_piece.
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

    // The atom is created if it does not exist yet (only_if_exists is 0); without a reply the
    // result is XCB_NONE.
    xcb_atom_t atom(const char* name) {
        test::XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Asks for the clipboard in `target` and returns the type of what the owner stored.
    xcb_atom_t convert(const char* target) {
        // The same property name is used by take_first_piece, so it deletes exactly what this
        // conversion stored.
        const xcb_atom_t property = atom("RAW_TEST_PROPERTY");
        xcb_convert_selection(connection_, window_, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        // Every event but SelectionNotify is skipped; a property of None means the owner refused
        // the target, and a closed connection also gives None.
        for (;;) {
            test::XcbReply<xcb_generic_event_t> event(xcb_wait_for_event(connection_));
            if (!event) return XCB_NONE;
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (notify->property == XCB_NONE) return XCB_NONE;
            break;
        }
        // Only the type matters, so at most one 32-bit unit is read; an INCR type means the data
        // will come in pieces that have not been sent yet.
        test::XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr));
        return reply ? reply->type : XCB_NONE;
    }

    // Deletes the INCR property, so the owner sends the first piece, and waits for it.
    bool take_first_piece() {
        const xcb_atom_t property = atom("RAW_TEST_PROPERTY");
        // Deleting the property is the requestor's signal to write the next piece; here it asks
        // for the first.
        xcb_delete_property(connection_, window_, property);
        xcb_flush(connection_);
        for (;;) {
            test::XcbReply<xcb_generic_event_t> event(xcb_wait_for_event(connection_));
            if (!event) return false;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            // The first piece has arrived; it is never deleted, so the owner waits forever for the
            // next request, which is the stall the suite needs.
            if (notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE) return true;
        }
    }

    void own_clipboard() {
        xcb_set_selection_owner(connection_, window_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    void clear_clipboard() {
        xcb_set_selection_owner(connection_, XCB_NONE, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        // The GetInputFocus round trip makes sure the server has handled the owner change before
        // this returns, so the next reader finds no owner.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
};

// A reader told INCR that takes the first piece and then stops reading.
class StalledX11Reader : public test::StalledReader {
public:
    // raw_ is declared before incr_, so its connection exists when the initialiser converts; incr_
    // holds only if the owner answered with INCR, and otherwise started() is false without
    // touching the server again.
    explicit StalledX11Reader(const char* type) : incr_(raw_.convert(type) == raw_.atom("INCR")) {}
    bool started() override { return incr_ && raw_.take_first_piece(); }

private:
    RawX11 raw_;
    bool incr_;
};

// Owns the clipboard's text and answers every conversion with INCR, then sends one byte
// per 1.5 s on its own thread until it goes.
class DrippingX11Owner : public test::DrippingOwner {
public:
    DrippingX11Owner() {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        incr_ = atom("INCR");
        utf8_ = atom("UTF8_STRING");
        // The input-focus round trip below makes sure the server recorded this owner before the
        // serving thread starts, so a reader started right after construction meets it.
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        thread_ = std::thread([this] { serve(); });
    }
    ~DrippingX11Owner() override {
        // serve notices stop_ within one 20 ms poll; the join comes before the disconnect because
        // serve uses the connection until it returns.
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }
    // Waits up to 30 s for a byte beyond those sent when called; pieces come 1.5 s after the
    // reader deletes the previous one.
    bool sends_another() override {
        const int before = sent_;
        return test::wait_for([&] { return sent_ > before; }, 30s);
    }
    // Whether the last reader's window is gone: its connection closed, its read given up.
    bool reader_gone() const { return reader_gone_; }

private:
    xcb_atom_t atom(const char* name) {
        test::XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // TARGETS is answered with UTF8_STRING alone, UTF8_STRING with an INCR notice of size 1000
    // that starts a transfer, and anything else is refused with a None property; each case ends
    // with the SelectionNotify to the requestor.
    void answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        if (request.target == targets_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                                32, 1, &utf8_);
        } else if (request.target == utf8_) {
            const std::uint32_t size = 1000;
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            // Selecting on the requestor's window is what brings its PropertyNotify and
            // DestroyNotify events here; a new transfer replaces the previous one and clears
            // reader_gone_.
            xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &mask);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1,
                                &size);
            transfer_ = {request.requestor, request.property};
            reader_gone_ = false;
        } else {
            notify.property = XCB_NONE;
        }
        xcb_send_event(connection_, 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    void serve() {
        using Clock = std::chrono::steady_clock;
        // The first piece is not due until the reader deletes the INCR notice, which sets this to
        // now plus 1.5 s.
        Clock::time_point next_piece = Clock::time_point::max();  // none due
        while (!stop_) {
            // All queued events are handled before deciding whether a piece is due.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
                test::XcbReply<xcb_generic_event_t> event(raw);
                const int type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
                } else if (type == XCB_PROPERTY_NOTIFY) {
                    auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(raw);
                    // The reader deleted our last piece: the next one comes 1.5 s later.
                    if (transfer_ && notify->window == transfer_->first && notify->atom == transfer_->second &&
                        notify->state == XCB_PROPERTY_DELETE)
                        next_piece = Clock::now() + 1500ms;
                } else if (type == XCB_DESTROY_NOTIFY) {
                    auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(raw);
                    if (transfer_ && destroyed->window == transfer_->first) reader_gone_ = true;
                }
            }
            // After each byte the deadline goes back to max, so the next waits for the reader's
            // deletion; one byte per piece never reaches the announced 1000, so the transfer never
            // finishes while a reader keeps reading.
            if (transfer_ && Clock::now() >= next_piece) {
                next_piece = Clock::time_point::max();
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer_->first, transfer_->second, utf8_, 8,
                                    1, "x");
                xcb_flush(connection_);
                ++sent_;
            }
            // Waits at most 20 ms for the server's socket, which bounds how late a due piece or
            // stop_ is noticed.
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t clipboard_, targets_, incr_, utf8_;
    // The requestor window and property of the current transfer; only the serving thread reads or
    // writes it.
    std::optional<std::pair<xcb_window_t, xcb_atom_t>> transfer_;
    std::atomic<int> sent_{0};
    std::atomic<bool> reader_gone_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Gives the suite X11's way to paste, copy, clear and open, and to stall, abandon or drip a
// transfer, each built from the tools above.
const test::ClipboardSession x11_session{
    .name = "X11",
    .display_variable = "DISPLAY",
    // The helper must find the X server, not the Wayland compositor the harness also runs.
    .hidden = {"WAYLAND_DISPLAY"},
    .paste_command = [](const std::string& type) { return "xclip -o -selection clipboard -t '" + type + "'"; },
    .copy = [](const std::string& bytes, const std::string& type) { xclip_in(bytes, type); },
    .clear = [] { RawX11().clear_clipboard(); },
    .open = open_x11_clipboard,
    .stall = [](const char* type) -> std::unique_ptr<test::StalledReader> {
        return std::make_unique<StalledX11Reader>(type);
    },
    // Told INCR, then gone without taking anything.
    .leave_midway =
        [](const char* type) {
            RawX11 vanishing;
            EXPECT_EQ(vanishing.convert(type), vanishing.atom("INCR"));
        },
    .drip = []() -> std::unique_ptr<test::DrippingOwner> { return std::make_unique<DrippingX11Owner>(); },
};

// The one instantiation is named after the session, so cases appear under X11.
INSTANTIATE_TEST_SUITE_P(X11, Clipboard, testing::Values(&x11_session),
                         [](const auto& info) { return std::string(info.param->name); });

class X11Clipboard : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(test::required_env("DISPLAY").empty()); }

    // For the fixture's life neither variable has a value, so nothing points the code under test
    // at Wayland.
    ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv no_session_{"XDG_SESSION_TYPE", std::nullopt};
};

// The helper owns the text; after the target checks, xclip takes the clipboard away, which is what
// lets the helper exit with 0.
TEST_F(X11Clipboard, TextOwnerOffersTheTextTargetsAndRefusesOthers) {
    auto helper = copy_text_to_clipboard("offered", helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();
    const std::string targets = xclip_out("TARGETS");
    for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8"})
        EXPECT_NE(targets.find(target), std::string::npos) << target << " missing from\n" << targets;
    EXPECT_EQ(targets.find("image/png"), std::string::npos);
    RawX11 raw;
    // TIMESTAMP is answered as an INTEGER in the same property the next conversion reuses, so a
    // None there shows a refusal rather than that leftover.
    EXPECT_EQ(raw.convert("TIMESTAMP"), XCB_ATOM_INTEGER);
    EXPECT_EQ(raw.convert("image/png"), static_cast<xcb_atom_t>(XCB_NONE));  // refused, not a stale answer
    xclip_in("next");
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

TEST_F(X11Clipboard, WaylandSessionWithoutAUsableCompositorFallsBackToX11) {
    // A socket path that cannot exist, so the Wayland attempt fails and the helper must reach the
    // X server.
    ScopedEnv broken_wayland("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
    auto helper = copy_text_to_clipboard("through Xwayland", helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();
    EXPECT_EQ(xclip_out("UTF8_STRING"), "through Xwayland");
    xclip_in("next");
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

TEST_F(X11Clipboard, ReadsTextInItsLatin1FormWhenThatIsAllThereIs) {
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client) << client.error().display();
    // STRING holds Latin-1, so the two high bytes must come back as their UTF-8 form in the
    // expected text.
    xclip_in("caf\xe9 \xa9", "STRING");
    EXPECT_EQ(read_clipboard_text(**client).value(), "café ©");
}

// The real editor pasting into a text from an owner that drips: it keeps drawing and
// answering meanwhile, and Escape leaves the text without waiting for the paste.
TEST_F(X11Editor, KeepsDrawingAndAnsweringWhileAPasteWaits) {
    test::ChildProcess editor = start({"--capture"});
    expect_dimmed_editor_on_screen();
    drag_region(200, 200, 1000, 700);
    // Chooses the text tool, clicks inside the dragged region and types Hi, so the paste lands in
    // that text.
    test::run_capture("xdotool key t mousemove 400 300 click 1 type Hi");
    DrippingX11Owner owner;
    // The owner exists before ctrl+v, so the paste meets its INCR answer and byte-by-byte pieces.
    test::run_capture("xdotool key ctrl+v");
    ASSERT_TRUE(owner.sends_another()) << "the paste never began reading";
    // While the paste reads, a letter typed shows (or the caret blinks): the editor draws
    // and answers, and the paste's reader is still there.
    const std::vector<std::uint32_t> pasting = test::read_x11_screen(380, 260, 240, 80);
    test::run_capture("xdotool type x");
    ASSERT_TRUE(test::wait_for([&] { return test::read_x11_screen(380, 260, 240, 80) != pasting; }, 15s))
        << editor_stderr();
    // The reader's window still existing means the paste is still reading while the editor works.
    EXPECT_FALSE(owner.reader_gone());

    // Escape leaves the text with the paste unfinished; the editor must then exit with 0 and write
    // the document read below.
    test::run_capture("xdotool key Escape ctrl+shift+s");
    ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    dismiss_confirmation();
    const std::optional<Scene> scene = test::read_document(home_ / "Pictures" / "001.quorv");
    ASSERT_TRUE(scene) << editor_stderr();
    ASSERT_EQ(scene->objects.size(), 1u);
    EXPECT_EQ(std::get<Text>(scene->objects[0].kind).text, "Hix");  // the paste never landed
}

TEST_F(X11Clipboard, OwnerThatNeverAnswersTimesOut) {
    RawX11 silent;
    silent.own_clipboard();
    auto client = open_x11_clipboard();
    ASSERT_TRUE(client);
    // Nobody answers, so the 300 ms limit decides the result.
    auto text = read_clipboard_text(**client, 300ms);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().display(), "the clipboard's owner did not answer in time");
    // xclip takes the clipboard so later tests find an owner that answers instead of this silent
    // one.
    xclip_in("next");
}

}  // namespace
}  // namespace qv
