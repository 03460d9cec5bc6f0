#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "integration/clipboard/clipboard_suite.h"
#include "integration/wayland/wayland_globals.h"
#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/clipboard/clipboard_writer.h"
#include "linux/clipboard/text_field_clipboard.h"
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
    test::TempFile input(test::bytes_of(bytes));
    int status = -1;
    test::run_capture("wl-copy -t '" + type + "' < " + input.path() + " >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(test::wait_for([&] { return test::run_capture("wl-paste -n -t '" + type + "' 2>/dev/null") == bytes; }))
        << "wl-copy did not take the clipboard";
}

// A data-control reader that asks for the clipboard and then never reads: what no
// command-line tool does on purpose.
class StalledWaylandReader : public test::StalledReader {
public:
    explicit StalledWaylandReader(const char* mime) {
        if (!globals_.bound()) return;
        device_ = zwlr_data_control_manager_v1_get_data_device(globals_.manager(), globals_.seat());
        zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
        globals_.roundtrip();
        if (selection_ == nullptr) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        zwlr_data_control_offer_v1_receive(selection_, mime, fds[1]);
        globals_.roundtrip();
        ::close(fds[1]);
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
            return ::ioctl(read_end_, FIONREAD, &queued) == 0 && queued > 0;
        });
    }

private:
    static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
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

const test::ClipboardSession wayland_session{
    .name = "Wayland",
    .display_variable = "WAYLAND_DISPLAY",
    // Without an X server in reach, whatever works here went through the compositor.
    .hidden = {"DISPLAY"},
    .paste_command = [](const std::string& type) { return "wl-paste -n -t '" + type + "'"; },
    .copy = wl_copy,
    .clear =
        [] {
            test::run_capture("wl-copy --clear >/dev/null 2>&1");
            ASSERT_TRUE(test::wait_for([] { return test::run_capture("wl-paste --list-types 2>/dev/null").empty(); }));
        },
    .open = open_wayland_clipboard,
    .stall = [](const char* type) -> std::unique_ptr<test::StalledReader> {
        return std::make_unique<StalledWaylandReader>(type);
    },
    .leave_midway =
        [](const char* type) {
            test::run_capture(std::string("wl-paste -t '") + type + "' 2>/dev/null | head -c 100 >/dev/null");
        },
};

INSTANTIATE_TEST_SUITE_P(Wayland, Clipboard, testing::Values(&wayland_session),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(WaylandClipboard, ImageIsOfferedAsPngOnly) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    test::ScopedEnv no_x11("DISPLAY", std::nullopt);
    auto helper = copy_image_to_clipboard(test::noise_image(4, 3, 1), helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();
    EXPECT_EQ(test::run_capture("wl-paste --list-types"), "image/png\n");
    wl_copy("next", "text/plain;charset=utf-8");
    EXPECT_EQ(test::wait_for_exit(helper->pid), 0);
}

}  // namespace
}  // namespace qv
