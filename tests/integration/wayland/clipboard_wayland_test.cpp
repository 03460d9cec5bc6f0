#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
using test::ScopedEnv;

const HelperLaunch helper_launch{QV_BINARY, std::chrono::seconds(60)};

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string wl_paste(const std::string& type) {
    int status = -1;
    std::string out = test::run_capture("wl-paste -n -t '" + type + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << "wl-paste -t " << type;
    return out;
}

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

void end_helper_with_wl_copy(pid_t helper) {
    int status = -1;
    test::run_capture("echo x | wl-copy >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(test::wait_for_exit(helper), 0);
}

// A data-control reader that asks for the clipboard and then never reads: what no
// command-line tool does on purpose.
class StalledReader {
public:
    explicit StalledReader(const char* mime) {
        display_ = wl_display_connect(nullptr);
        if (display_ == nullptr) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        wl_display_roundtrip(display_);
        if (manager_ == nullptr || seat_ == nullptr) return;
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
        zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
        wl_display_roundtrip(display_);
        if (selection_ == nullptr) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        zwlr_data_control_offer_v1_receive(selection_, mime, fds[1]);
        wl_display_roundtrip(display_);
        ::close(fds[1]);
        read_end_ = fds[0];
    }
    ~StalledReader() {
        if (read_end_ >= 0) ::close(read_end_);
        for (zwlr_data_control_offer_v1* offer : offers_) zwlr_data_control_offer_v1_destroy(offer);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }
    // Waits until the owner has filled the pipe, so the transfer has really begun.
    bool started() const {
        if (read_end_ < 0) return false;
        return test::wait_for([&] {
            int queued = 0;
            return ::ioctl(read_end_, FIONREAD, &queued) == 0 && queued > 0;
        });
    }

private:
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<StalledReader*>(data);
        if (std::string_view(interface) == wl_seat_interface.name && !self->seat_)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        if (std::string_view(interface) == zwlr_data_control_manager_v1_interface.name && !self->manager_)
            self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
    static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<StalledReader*>(data)->offers_.push_back(offer);
    }
    static void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<StalledReader*>(data)->selection_ = offer;
    }
    static void on_finished(void*, zwlr_data_control_device_v1*) {}
    static void on_primary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

    static constexpr wl_registry_listener registry_listener = {on_global, on_global_remove};
    static constexpr zwlr_data_control_device_v1_listener device_listener = {on_data_offer, on_selection, on_finished,
                                                                             on_primary};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    std::vector<zwlr_data_control_offer_v1*> offers_;
    int read_end_ = -1;
};

class WaylandClipboard : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty()); }

    // Without an X server in reach, whatever works here went through the compositor.
    ScopedEnv no_x11_{"DISPLAY", std::nullopt};
    ScopedEnv no_session_{"XDG_SESSION_TYPE", std::nullopt};
};

TEST_F(WaylandClipboard, CopiedTextReadsBackUntilAnotherProgramCopies) {
    const std::string text = "Grüße, 世界 🙂\nline two";
    auto helper = copy_text_to_clipboard(text, helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();

    EXPECT_EQ(test::run_capture("wl-paste -n 2>/dev/null"), text);
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), text);
    EXPECT_EQ(wl_paste("UTF8_STRING"), text);

    auto client = open_wayland_clipboard();
    ASSERT_TRUE(client) << client.error().display();
    EXPECT_EQ(read_clipboard_text(**client).value(), text);

    end_helper_with_wl_copy(helper->pid);
}

TEST_F(WaylandClipboard, LargeImageReadsBackPixelForPixelToSeveralReaders) {
    const BgraImage image = test::noise_image(3000, 2000, 5);
    auto helper = copy_image_to_clipboard(image, helper_launch);
    ASSERT_TRUE(helper) << helper.error().display();
    EXPECT_EQ(test::run_capture("wl-paste --list-types"), "image/png\n");

    // A reader that goes away after a few bytes leaves the others unharmed.
    test::run_capture("wl-paste -t image/png 2>/dev/null | head -c 100 >/dev/null");

    char folder_pattern[] = "/tmp/quorvelle-wl-paste.XXXXXX";
    ASSERT_NE(::mkdtemp(folder_pattern), nullptr);
    const std::string folder = folder_pattern;
    int status = -1;
    test::run_capture("cd " + folder + " && for n in 1 2 3; do wl-paste -t image/png > $n.png & done; wait", &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        auto decoded = test::decode_png_for_test(test::read_file(folder + "/" + name));
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(decoded->width, image.width);
        EXPECT_EQ(decoded->height, image.height);
        EXPECT_TRUE(decoded->pixels == image.pixels) << name << ": pixels differ";
        ::unlink((folder + "/" + name).c_str());
    }
    ::rmdir(folder.c_str());

    auto client = open_wayland_clipboard();
    ASSERT_TRUE(client);
    auto png = read_clipboard_png(**client);
    ASSERT_TRUE(png) << png.error().display();
    auto decoded = test::decode_png_for_test(*png);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->pixels == image.pixels);

    end_helper_with_wl_copy(helper->pid);
}

TEST_F(WaylandClipboard, CopyOutlivesTheProcessThatMadeIt) {
    const std::string text = "still here after the editor closed";
    const pid_t editor = ::fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        auto helper = copy_text_to_clipboard(text, helper_launch);
        ::_exit(helper ? 0 : 1);
    }
    ASSERT_EQ(test::wait_for_exit(editor), 0);
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), text);
    wl_copy("next", "text/plain;charset=utf-8");
}

TEST_F(WaylandClipboard, ReadsTextAndTellsImageOnlyAndEmptyApart) {
    auto client = open_wayland_clipboard();
    ASSERT_TRUE(client) << client.error().display();

    wl_copy("naïve café", "text/plain;charset=utf-8");
    EXPECT_EQ(read_clipboard_text(**client).value(), "naïve café");
    std::string inserted;
    ASSERT_TRUE(
        text_field_clipboard(PasteIntoField{}, std::nullopt, true, [&](std::string_view text) { inserted += text; }));
    EXPECT_EQ(inserted, "naïve café");

    const std::string png = "\x89PNG not really, but the clipboard does not care";
    wl_copy(png, "image/png");
    auto text = read_clipboard_text(**client);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_FALSE(*text);
    EXPECT_EQ(read_clipboard_png(**client).value(), as_bytes(png));

    test::run_capture("wl-copy --clear >/dev/null 2>&1");
    ASSERT_TRUE(test::wait_for([] { return test::run_capture("wl-paste --list-types 2>/dev/null").empty(); }));
    auto nothing = read_clipboard_text(**client);
    ASSERT_TRUE(nothing) << nothing.error().display();
    EXPECT_FALSE(*nothing);
    auto no_png = read_clipboard_png(**client);
    ASSERT_FALSE(no_png);
    EXPECT_EQ(no_png.error().display(), "the clipboard holds no image");
}

TEST_F(WaylandClipboard, StalledReaderIsDroppedWhileOthersAreServed) {
    auto owner = open_wayland_clipboard();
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

    StalledReader stalled("application/x-quorvelle-test");
    ASSERT_TRUE(stalled.started());
    EXPECT_EQ(as_bytes(wl_paste("application/x-quorvelle-test")), data);

    // The owner returns after another program copies only once the stalled transfer
    // was given up.
    wl_copy("next", "text/plain;charset=utf-8");
    ASSERT_EQ(serving.wait_for(30s), std::future_status::ready);
    Status status = serving.get();
    EXPECT_TRUE(status) << status.error().display();
}

TEST_F(WaylandClipboard, HostilePayloadLeavesTheClipboardAlone) {
    wl_copy("kept", "text/plain;charset=utf-8");
    using namespace std::string_literals;
    test::HelperRun run = test::run_helper_to_end(as_bytes("I\x01\x00\x00\x00\x01\x00\x00\x00"s));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "quorvelle: image payload length\n");
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), "kept");
}

}  // namespace
}  // namespace qv
