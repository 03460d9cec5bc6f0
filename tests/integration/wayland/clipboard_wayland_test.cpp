/*
 * Runs the shared clipboard suite against the Wayland compositor, with DISPLAY hidden so only the
 * compositor's clipboard is in reach. It adds a check that a copied image is offered only as PNG.
 * wl-copy and wl-paste play the outside program. Two data-control clients built here cover what
 * those tools don't do: a reader that requests the selection and never drains the pipe, and an
 * owner that writes one byte every 1.5 s from a thread of its own. Both bind through
 * WaylandGlobals and destroy every offer the compositor hands them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "integration/clipboard/clipboard_suite.h"
#include "integration/wayland/wayland_globals.h"
#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/clipboard/clipboard_writer.h"
#include "linux/clipboard/wayland/wayland_clipboard.h"
#include "support/environment.h"
#include "support/wait.h"
#include "wayland/wlr-data-control-unstable-v1-client-protocol.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::Clipboard;

const HelperLaunch helper_launch{QV_BINARY, std::chrono::seconds(60)};

// Copies with wl-copy, as a user copying in another program would, and waits until the
// compositor shows it (wl-copy serves from a background copy of itself).
void wl_copy(const std::string& bytes, const std::string& type) {
    // The bytes reach wl-copy through a file redirected to its stdin, so any content passes
    // unchanged.
    test::TempFile input(test::bytes_of(bytes));
    int status = -1;
    test::run_capture("wl-copy -t '" + type + "' < " + input.path() + " >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    // Polls until wl-paste returns exactly the copied bytes; -n stops it adding a newline.
    EXPECT_TRUE(test::wait_for([&] { return test::run_capture("wl-paste -n -t '" + type + "' 2>/dev/null") == bytes; }))
        << "wl-copy did not take the clipboard";
}

// A data-control reader that asks for the clipboard and then never reads: what no
// command-line tool does on purpose.
class StalledWaylandReader : public test::StalledReader {
public:
    // Any failing step leaves read_end_ at -1, so started() reports false.
    explicit StalledWaylandReader(const char* mime) {
        if (!globals_.bound()) return;
        device_ = zwlr_data_control_manager_v1_get_data_device(globals_.manager(), globals_.seat());
        zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
        // The roundtrip delivers the data_offer and selection events for the current clipboard.
        globals_.roundtrip();
        // No selection means an empty clipboard, so there is nothing to request.
        if (selection_ == nullptr) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        zwlr_data_control_offer_v1_receive(selection_, mime, fds[1]);
        // The roundtrip flushes the receive request with its descriptor before this client closes
        // its copy of the write end. The owner then holds the only writer.
        globals_.roundtrip();
        ::close(fds[1]);
        // Kept open and never read.
        read_end_ = fds[0];
    }
    ~StalledWaylandReader() override {
        if (read_end_ >= 0) ::close(read_end_);
        for (zwlr_data_control_offer_v1* offer : offers_) zwlr_data_control_offer_v1_destroy(offer);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
    }
    // Waits until the owner has filled the pipe, so the transfer has really begun.
    bool started() override {
        if (read_end_ < 0) return false;
        return test::wait_for([&] {
            int queued = 0;
            // FIONREAD reports how many bytes wait in the pipe.
            return ::ioctl(read_end_, FIONREAD, &queued) == 0 && queued > 0;
        });
    }

private:
    static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        // Every offer is recorded so the destructor can destroy it, the selection's included.
        static_cast<StalledWaylandReader*>(data)->offers_.push_back(offer);
    }
    static void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<StalledWaylandReader*>(data)->selection_ = offer;
    }
    static void on_finished(void*, zwlr_data_control_device_v1*) {}
    static void on_primary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

    static constexpr zwlr_data_control_device_v1_listener device_listener = {on_data_offer, on_selection, on_finished,
                                                                             on_primary};

    test::WaylandGlobals<zwlr_data_control_manager_v1, zwlr_data_control_manager_v1_interface> globals_{
        zwlr_data_control_manager_v1_destroy};
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    std::vector<zwlr_data_control_offer_v1*> offers_;
    int read_end_ = -1;
};

// A data-control source of the clipboard's text that writes one byte per 1.5 s to each
// reader, on its own thread until it goes.
class DrippingWaylandOwner : public test::DrippingOwner {
public:
    DrippingWaylandOwner() {
        // Without this, writing to a pipe whose reader has closed would kill the test process.
        std::signal(SIGPIPE, SIG_IGN);  // a reader that gives up closes its end
        if (!globals_.bound()) return;
        device_ = zwlr_data_control_manager_v1_get_data_device(globals_.manager(), globals_.seat());
        // The compositor announces every selection to the device, this owner's own included,
        // each with an offer object that is this client's to destroy.
        zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
        source_ = zwlr_data_control_manager_v1_create_data_source(globals_.manager());
        zwlr_data_control_source_v1_add_listener(source_, &source_listener, this);
        // The type is offered before the source is set as the selection.
        zwlr_data_control_source_v1_offer(source_, "text/plain;charset=utf-8");
        zwlr_data_control_device_v1_set_selection(device_, source_);
        // Ensures the selection is in place before the constructor returns and the thread starts.
        globals_.roundtrip();
        // From here on, only serve touches the display, readers_ and offers_.
        thread_ = std::thread([this] { serve(); });
    }
    ~DrippingWaylandOwner() override {
        // The thread is stopped and joined before the vectors it owned are touched.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : readers_) ::close(fd);
        for (zwlr_data_control_offer_v1* offer : offers_) zwlr_data_control_offer_v1_destroy(offer);
        if (source_) zwlr_data_control_source_v1_destroy(source_);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
    }
    bool sends_another() override {
        const int before = sent_;
        // 30 s spans many 1.5 s ticks.
        return test::wait_for([&] { return sent_ > before; }, 30s);
    }

private:
    void serve() {
        using Clock = std::chrono::steady_clock;
        wl_display* display = globals_.display();
        // The first byte goes out 1.5 s after the thread starts.
        Clock::time_point next_piece = Clock::now() + 1500ms;
        while (!stop_) {
            wl_display_flush(display);
            pollfd fd{wl_display_get_fd(display), POLLIN, 0};
            // Dispatching runs on_send and on_data_offer on this thread. A dispatch error ends the
            // thread.
            if (::poll(&fd, 1, 20) > 0 && wl_display_dispatch(display) < 0) return;
            // Between ticks the loop only services the connection.
            if (Clock::now() < next_piece) continue;
            next_piece = Clock::now() + 1500ms;
            // With two live readers, sent_ grows by 2 per tick.
            std::vector<int> still;
            for (int reader : readers_) {
                // A failed write means the reader is gone, because SIGPIPE is ignored. Its
                // descriptor is closed and dropped.
                if (::write(reader, "x", 1) == 1) {
                    ++sent_;
                    still.push_back(reader);
                } else {
                    ::close(reader);
                }
            }
            readers_ = std::move(still);
        }
    }

    static void on_send(void* data, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
        // Each descriptor is the owner's to write to and close.
        static_cast<DrippingWaylandOwner*>(data)->readers_.push_back(fd);
    }
    static void on_cancelled(void*, zwlr_data_control_source_v1*) {}
    static constexpr zwlr_data_control_source_v1_listener source_listener = {on_send, on_cancelled};

    static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DrippingWaylandOwner*>(data)->offers_.push_back(offer);
    }
    static void on_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
    static void on_finished(void*, zwlr_data_control_device_v1*) {}
    static void on_primary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
    static constexpr zwlr_data_control_device_v1_listener device_listener = {on_data_offer, on_selection, on_finished,
                                                                             on_primary};

    test::WaylandGlobals<zwlr_data_control_manager_v1, zwlr_data_control_manager_v1_interface> globals_{
        zwlr_data_control_manager_v1_destroy};
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_source_v1* source_ = nullptr;
    std::vector<int> readers_;                         // the thread's own once it runs
    std::vector<zwlr_data_control_offer_v1*> offers_;  // likewise
    std::atomic<int> sent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const test::ClipboardSession wayland_session{
    .name = "Wayland",
    .display_variable = "WAYLAND_DISPLAY",
    // Without an X server in reach, whatever works here went through the compositor.
    .hidden = {"DISPLAY"},
    .paste_command = [](const std::string& type) { return "wl-paste -n -t '" + type + "'"; },
    .copy = wl_copy,
    .clear =
        [] {
            // Clears the clipboard, then waits until wl-paste lists no types at all.
            test::run_capture("wl-copy --clear >/dev/null 2>&1");
            ASSERT_TRUE(test::wait_for([] { return test::run_capture("wl-paste --list-types 2>/dev/null").empty(); }));
        },
    .open = open_wayland_clipboard,
    .stall = [](const char* type) -> std::unique_ptr<test::StalledReader> {
        return std::make_unique<StalledWaylandReader>(type);
    },
    .leave_midway =
        [](const char* type) {
            // head exits after 100 bytes and closes the pipe, so wl-paste is cut off mid-transfer.
            test::run_capture(std::string("wl-paste -t '") + type + "' 2>/dev/null | head -c 100 >/dev/null");
        },
    .drip = []() -> std::unique_ptr<test::DrippingOwner> { return std::make_unique<DrippingWaylandOwner>(); },
};

// The instance takes its name from the session: "Wayland".
INSTANTIATE_TEST_SUITE_P(Wayland, Clipboard, testing::Values(&wayland_session),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(WaylandClipboard, ImageIsOfferedAsPngOnly) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    test::ScopedEnv no_x11("DISPLAY", std::nullopt);
    auto helper = copy_image_to_clipboard(test::noise_image(4, 3, 1), helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();
    // Exactly one type is listed.
    EXPECT_EQ(test::run_capture("wl-paste --list-types"), "image/png\n");
    // Copying text takes the clipboard from the helper, and the test then expects the helper to
    // exit with status 0.
    wl_copy("next", "text/plain;charset=utf-8");
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

}  // namespace
}  // namespace qv
