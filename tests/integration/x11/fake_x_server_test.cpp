// The X11 capture against a tiny X server of the test's own, for answers Xvfb never gives:
// an MSBFirst server, a reply of the wrong size, an error reply and a reply cut short.
// libxcb reaches it on the abstract socket of a display number that no real server uses.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linux/capture/capture_x11.h"
#include "support/environment.h"

namespace {

constexpr std::uint16_t screen_width = 4, screen_height = 2;

struct Script {
    std::uint8_t image_byte_order = 0;  // 0 LSBFirst, 1 MSBFirst
    std::uint8_t reply_depth = 24;
    std::int64_t data_bytes_delta = 0;  // added to width × height × 4
    std::uint8_t error_code = 0;        // an error instead of a reply
    bool cut_short = false;             // close half way through the data
};

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

bool read_exactly(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got <= 0) return false;
        at += got, size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::vector<std::uint8_t> setup_reply(const Script& script) {
    std::vector<std::uint8_t> body;
    put(body, 1, 4);           // release
    put(body, 0x00200000, 4);  // resource id base
    put(body, 0x001fffff, 4);  // resource id mask
    put(body, 0, 4);           // motion buffer
    put(body, 4, 2);           // vendor length
    put(body, 0xffff, 2);      // maximum request length
    put(body, 1, 1);           // screens
    put(body, 2, 1);           // pixmap formats
    put(body, script.image_byte_order, 1);
    put(body, 0, 1);                     // bitmap bit order
    put(body, 32, 1), put(body, 32, 1);  // bitmap unit and pad
    put(body, 8, 1), put(body, 255, 1);  // keycodes
    put(body, 0, 4);
    body.insert(body.end(), {'f', 'a', 'k', 'e'});
    for (std::uint8_t depth : {std::uint8_t{24}, std::uint8_t{32}}) {
        put(body, depth, 1), put(body, 32, 1), put(body, 32, 1), put(body, 0, 5);
    }
    put(body, 0x100, 4);  // root
    put(body, 0x20, 4), put(body, 0xffffff, 4), put(body, 0, 4), put(body, 0, 4);
    put(body, screen_width, 2), put(body, screen_height, 2), put(body, 0, 2), put(body, 0, 2);
    put(body, 1, 2), put(body, 1, 2);
    put(body, 0x21, 4);  // root visual
    put(body, 0, 1), put(body, 0, 1), put(body, 24, 1), put(body, 1, 1);
    put(body, 24, 1), put(body, 0, 1), put(body, 1, 2), put(body, 0, 4);  // one depth, one visual
    put(body, 0x21, 4), put(body, 4, 1), put(body, 8, 1), put(body, 256, 2);
    put(body, 0xff0000, 4), put(body, 0xff00, 4), put(body, 0xff, 4), put(body, 0, 4);

    std::vector<std::uint8_t> reply = {1, 0};
    put(reply, 11, 2), put(reply, 0, 2), put(reply, body.size() / 4, 2);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

// Serves one connection on display `number`, answering the one GetImage by `script`.
class FakeXServer {
public:
    FakeXServer(int number, Script script) : script_(script) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 1) == 0;
        if (bound_) thread_ = std::thread([this] { serve(); });
    }
    ~FakeXServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    bool bound() const { return bound_; }
    std::uint8_t request_opcode = 0, request_format = 0;
    std::uint16_t request_length = 0;

private:
    void serve() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // One client only: later ones are refused rather than left waiting for a setup.
        ::shutdown(listener_, SHUT_RDWR);
        if (client < 0) return;
        std::uint8_t setup[12];
        if (read_exactly(client, setup, sizeof setup)) {
            const std::size_t auth =
                ((setup[6] | setup[7] << 8) + 3) / 4 * 4 + ((setup[8] | setup[9] << 8) + 3) / 4 * 4;
            std::vector<std::uint8_t> skip(auth);
            const auto reply = setup_reply(script_);
            if (read_exactly(client, skip.data(), skip.size()) && ::write(client, reply.data(), reply.size()) > 0)
                serve_requests(client);
        }
        // Wait for the client to hang up.
        char byte;
        while (::read(client, &byte, 1) > 0) {
        }
        ::close(client);
    }
    // Like a server without extensions: every QueryExtension is answered "not present",
    // and the first other request gets the scripted answer.
    void serve_requests(int client) {
        constexpr std::uint8_t query_extension = 98;
        for (std::uint16_t sequence = 1;; ++sequence) {
            std::uint8_t header[4];
            if (!read_exactly(client, header, sizeof header)) return;
            const std::size_t length = header[2] | header[3] << 8;
            std::vector<std::uint8_t> rest(length > 0 ? length * 4 - 4 : 0);
            if (!read_exactly(client, rest.data(), rest.size())) return;
            if (header[0] != query_extension) {
                request_opcode = header[0], request_format = header[1];
                request_length = static_cast<std::uint16_t>(length);
                return answer(client, sequence);
            }
            std::vector<std::uint8_t> absent = {1, 0};
            put(absent, sequence, 2), put(absent, 0, 4), put(absent, 0, 24);
            if (::write(client, absent.data(), absent.size()) <= 0) return;
        }
    }
    void answer(int client, std::uint16_t sequence) {
        std::vector<std::uint8_t> out;
        if (script_.error_code != 0) {
            out = {0, script_.error_code};
            put(out, sequence, 2), put(out, 0x100, 4), put(out, 0, 2), put(out, 73, 1), put(out, 0, 21);
        } else {
            const std::size_t bytes =
                static_cast<std::size_t>(screen_width * screen_height * 4 + script_.data_bytes_delta);
            out = {1, script_.reply_depth};
            put(out, sequence, 2), put(out, bytes / 4, 4), put(out, 0x21, 4), put(out, 0, 20);
            for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(i % 4 == 3 ? 0x7f : i));
            if (script_.cut_short) out.resize(out.size() - bytes / 2);
        }
        [[maybe_unused]] ssize_t written = ::write(client, out.data(), out.size());
        if (script_.cut_short) ::shutdown(client, SHUT_RDWR);
    }

    Script script_;
    int listener_ = -1;
    bool bound_ = false;
    std::thread thread_;
};

qv::Result<qv::BgraImage> capture_from(FakeXServer& server, int number) {
    EXPECT_TRUE(server.bound());
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    setenv("XAUTHORITY", "/dev/null", 1);
    return qv::capture_x11();
}

class FakeXServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* display = std::getenv("DISPLAY")) saved_display_ = display;
        // A number of this process's own, far from the harness's servers.
        number_ = 3000 + static_cast<int>(::getpid() % 2000);
    }
    void TearDown() override { setenv("DISPLAY", saved_display_.c_str(), 1); }
    int number_ = 0;
    std::string saved_display_;
};

TEST_F(FakeXServerTest, ReadsOneGetImageOfTheRootAndForcesAlpha) {
    FakeXServer server(number_, Script{});
    auto image = capture_from(server, number_);
    ASSERT_TRUE(image) << image.error().display();
    EXPECT_EQ(server.request_opcode, 73);
    EXPECT_EQ(server.request_format, 2);
    EXPECT_EQ(server.request_length, 5);
    EXPECT_EQ(image->width, screen_width);
    EXPECT_EQ(image->height, screen_height);
    ASSERT_EQ(image->pixels.size(), 32u);
    for (std::size_t i = 0; i < image->pixels.size(); ++i)
        EXPECT_EQ(image->pixels[i], i % 4 == 3 ? 255 : i) << "byte " << i;
}

TEST_F(FakeXServerTest, AnswersThatCannotBeReadAsPixelsAreRefused) {
    struct Case {
        const char* name;
        Script script;
        std::string error;
    } cases[] = {
        {"MSBFirst server", {.image_byte_order = 1}, "unsupported X11 pixel format"},
        {"depth without a pixmap format", {.reply_depth = 30}, "unsupported X11 pixel format"},
        {"one pixel short", {.data_bytes_delta = -4}, "unexpected X11 image size"},
        {"one pixel more", {.data_bytes_delta = 4}, "unexpected X11 image size"},
        {"format checked before size", {.image_byte_order = 1, .data_bytes_delta = 4}, "unsupported X11 pixel format"},
        {"error reply", {.error_code = 8}, "X server refused GetImage (X error 8)"},
        {"reply cut short", {.cut_short = true}, "the connection to the X11 display was lost (xcb error 1)"},
    };
    for (const Case& c : cases) {
        FakeXServer server(number_, c.script);
        auto image = capture_from(server, number_);
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.error().display(), c.error) << c.name;
    }
}

TEST_F(FakeXServerTest, TheCaptureEditorGetsTheCapture) {
    FakeXServer server(number_, Script{});
    ASSERT_TRUE(server.bound());
    int status = -1;
    // The capture reaches the editor, whose own connection this one-request server refuses;
    // the message window about it cannot reach this server either.
    const std::string output =
        qv::test::run_capture("env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY=:" + std::to_string(number_) +
                                  " XAUTHORITY=/dev/null " + QV_BINARY + " --capture 2>&1",
                              &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("quorvelle: no display server answered"), std::string::npos) << output;
    EXPECT_EQ(server.request_opcode, 73);
}

}  // namespace
