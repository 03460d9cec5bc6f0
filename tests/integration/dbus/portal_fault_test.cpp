/*
 * Drives the screenshot portal client against a fake portal on a private D-Bus daemon started for
 * each test. PrivateBus starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it. FakePortal
 * owns the portal's name, checks each Screenshot call on its event-loop thread, and hands the call
 * to a per-test script that replies and emits Response signals. capture runs the client on another
 * thread while the test thread plays the other side, bounded so a hang becomes a failure. The
 * tests cover answers that are wrong, early, on another handle, forged or never taken, and the
 * portal or bus going away.
 */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "core/png/png_encoder.h"
#include "linux/portal/portal_screenshot.h"
#include "support/desktop/child_process.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "text/current_language.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Results = std::map<std::string, sdbus::Variant>;

// A bus of the test's own whose configuration names no service folders, so that nothing
// (the real portal least of all) is ever started on it.
class PrivateBus {
public:
    PrivateBus() {
        // The policy lets any connection own any name and send to any destination, which the fake
        // portal and gdbus emit rely on.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder_ / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";
        // --fork returns once the daemon is ready. Both --print options write to standard output,
        // the address on the first line and the pid on the next, which the lines below split.
        const std::string out = qv::test::run_capture("dbus-daemon --config-file=" + (folder_ / "bus.conf").string() +
                                                      " --fork --nopidfile --print-address=1 --print-pid=1");
        const auto newline = out.find('\n');
        address_ = out.substr(0, newline);
        pid_ = std::atoi(out.c_str() + newline + 1);
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (old) saved_ = old;
        // Set once the daemon is up, so every connection opened later in the test, the client's
        // included, reaches this bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (saved_)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The daemon removes its socket as it goes: wait for it, and take a file that is
        // already gone as removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // kill only sends the signal. Waiting until the process is gone keeps the folder,
            // destroyed after this body, from going while the daemon still uses its socket.
            qv::test::wait_for([&] { return !qv::test::process_exists(pid_); });
        }
    }
    const std::string& address() const { return address_; }
    const fs::path& folder() const { return folder_.path(); }

private:
    // Declared first so the folder exists before the constructor body writes into it and outlives
    // the daemon in the destructor.
    qv::test::TempFolder folder_{"portal_bus"};
    std::string address_;
    pid_t pid_ = -1;
    std::optional<std::string> saved_;
};

// Owns org.freedesktop.portal.Desktop and answers Screenshot as `script` says.
class FakePortal {
public:
    // Passed to the script during one Screenshot call. call refers to the incoming message, so a
    // Call is only used while the script runs.
    struct Call {
        sdbus::MethodCall& call;
        std::string caller;
        std::string request_path;
        FakePortal& portal;
    };
    using Script = std::function<void(Call&)>;

    explicit FakePortal(Script script) : script_(std::move(script)) {
        // Taking the well-known name makes this connection the portal the client calls. Scripts
        // run on the event-loop thread, not the test thread.
        connection_ = sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop");
        object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
        object_->registerMethod("org.freedesktop.portal.Screenshot", "Screenshot", "sa{sv}", "o",
                                [this](sdbus::MethodCall call) { on_screenshot(call); });
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    ~FakePortal() { stop(); }
    // Stops answering; the connection stays on the bus until the portal is destroyed.
    void stop() {
        // running_ keeps the loop from being left a second time when stop ran before the
        // destructor.
        if (running_) connection_->leaveEventLoop();
        running_ = false;
    }

    // The reply carries the handle the client is to listen on, which a script may choose to differ
    // from the expected request path.
    static void reply(sdbus::MethodCall& call, const std::string& handle) {
        auto reply = call.createReply();
        reply << sdbus::ObjectPath(handle);
        reply.send();
    }
    void respond(const std::string& path, const std::string& destination, std::uint32_t code, const Results& results) {
        // A fresh object at path emits Response only to destination, with a uint32 code and an
        // a{sv} map. The object is dropped on return.
        auto request = sdbus::createObject(*connection_, path);
        auto signal = request->createSignal("org.freedesktop.portal.Request", "Response");
        signal.setDestination(destination);
        signal << code << results;
        signal.send();
    }
    void respond_with(const std::string& path, const std::string& destination,
                      const std::function<void(sdbus::Signal&)>& body) {
        // Same signal, but body writes arbitrary arguments, for answers of the wrong shape.
        auto request = sdbus::createObject(*connection_, path);
        auto signal = request->createSignal("org.freedesktop.portal.Request", "Response");
        signal.setDestination(destination);
        body(signal);
        signal.send();
    }

    // The caller and its request path, once the call has arrived (bounded wait).
    std::optional<std::pair<std::string, std::string>> wait_for_call() {
        std::unique_lock lock(mutex_);
        // caller_ is set only after the script has returned. So a successful wait means the reply
        // and any responses the script sent have already gone out.
        if (!called_.wait_for(lock, std::chrono::seconds(20), [&] { return !caller_.empty(); })) return std::nullopt;
        return std::pair{caller_, request_path_};
    }

private:
    void on_screenshot(sdbus::MethodCall& call) {
        std::string parent;
        Results options;
        call >> parent >> options;
        const std::string caller = call.getSender();
        // The expected request path comes from the sender's unique name and the handle_token the
        // client sent.
        const std::string path = qv::portal_request_path(caller, options.at("handle_token").get<std::string>());
        // The client must send an empty parent window and exactly two options: handle_token, and
        // interactive set to false.
        EXPECT_EQ(parent, "");
        EXPECT_FALSE(options.at("interactive").get<bool>());
        EXPECT_EQ(options.size(), 2u);
        Call context{call, caller, path, *this};
        script_(context);
        std::lock_guard lock(mutex_);
        caller_ = caller;
        request_path_ = path;
        called_.notify_all();
    }

    Script script_;
    bool running_ = true;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    std::condition_variable called_;
    std::string caller_, request_path_;
};

// A width × 2 image whose BGRA bytes follow the pixel index: i, 3i and 7i truncated to 8 bits,
// with alpha 255. For example, picture(5) holds 10 pixels, 40 bytes.
qv::BgraImage picture(std::uint32_t width) {
    qv::BgraImage image;
    image.width = width;
    image.height = 2;
    for (std::uint32_t i = 0; i < width * 2; ++i)
        image.pixels.insert(image.pixels.end(), {std::uint8_t(i), std::uint8_t(3 * i), std::uint8_t(7 * i), 255});
    return image;
}

std::string write_picture(const fs::path& path, const qv::BgraImage& image) {
    auto png = qv::encode_png_bgra(image);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    return "file://" + path.string();
}

class PortalFaultTest : public testing::Test {
protected:
    void SetUp() override {
        // The harness's bus address is still required, though each test starts its own bus.
        // English fixes the error texts compared below.
        qv::test::required_env("DBUS_SESSION_BUS_ADDRESS");  // run inside the harness like every bus test
        qv::set_current_language(qv::Language::English);
    }
    // Runs the capture on a thread of its own and waits, bounded, for its result.
    qv::Result<qv::BgraImage> capture(FakePortal* portal, const std::function<void()>& meanwhile = {}) {
        // portal_screenshot blocks on the bus, so it runs asynchronously while meanwhile lets the
        // test thread act.
        auto result = std::async(std::launch::async, [] { return qv::portal_screenshot(); });
        if (meanwhile) meanwhile();
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the capture is still waiting";
            if (portal) portal->stop();
            // Stopping the portal and dropping the bus, which kills the daemon, cuts the client's
            // connection so result.get() returns.
            bus_.reset();  // ends its wait through a lost connection
        }
        return result.get();
    }
    // A new bus per test, made before SetUp, so the variable points at it before any connection
    // opens.
    std::unique_ptr<PrivateBus> bus_ = std::make_unique<PrivateBus>();
};

TEST_F(PortalFaultTest, AnswersThatAreNoPictureGiveTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(FakePortal::Call&)> respond;
        std::string error;  // empty: any error other than the listed texts
    } cases[] = {
        {"cancelled", [](auto& c) { c.portal.respond(c.request_path, c.caller, 1, {}); }, "screenshot cancelled"},
        {"refused", [](auto& c) { c.portal.respond(c.request_path, c.caller, 2, {}); },
         "The desktop refused the screenshot."},
        {"refused with 7", [](auto& c) { c.portal.respond(c.request_path, c.caller, 7, {}); },
         "The desktop refused the screenshot."},
        {"no uri", [](auto& c) { c.portal.respond(c.request_path, c.caller, 0, {}); }, "the portal returned no file"},
        {"http uri",
         [](auto& c) {
             c.portal.respond(c.request_path, c.caller, 0, {{"uri", sdbus::Variant(std::string("http://x/a.png"))}});
         },
         "unexpected screenshot location"},
        {"relative file uri",
         [](auto& c) {
             c.portal.respond(c.request_path, c.caller, 0,
                              {{"uri", sdbus::Variant(std::string("file://etc/hostname"))}});
         },
         "unexpected screenshot location"},
        {"uri as an object path",
         [](auto& c) {
             c.portal.respond(c.request_path, c.caller, 0, {{"uri", sdbus::Variant(sdbus::ObjectPath("/tmp/a"))}});
         },
         ""},
        {"uri as a number",
         [](auto& c) {
             c.portal.respond(c.request_path, c.caller, 0, {{"uri", sdbus::Variant(std::uint32_t{3})}});
         },
         ""},
        {"body of a text",
         [](auto& c) {
             c.portal.respond_with(c.request_path, c.caller, [](sdbus::Signal& s) { s << std::string("0"); });
         },
         ""},
        {"body of a code alone",
         [](auto& c) {
             c.portal.respond_with(c.request_path, c.caller, [](sdbus::Signal& s) { s << std::uint32_t{0}; });
         },
         ""},
    };
    // A new FakePortal per case, destroyed at the end of the iteration so the next one can take
    // the name. Each script replies with the expected path, then answers as the case says.
    for (const Case& c : cases) {
        FakePortal portal([&](FakePortal::Call& call) {
            FakePortal::reply(call.call, call.request_path);
            c.respond(call);
        });
        auto result = capture(&portal);
        ASSERT_FALSE(result) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(result.error().display(), c.error) << c.name;
        } else {
            // An empty expected text only requires that the message is not empty and not one of
            // the texts for the named faults.
            for (const char* other : {"the portal returned no file", "unexpected screenshot location", ""})
                EXPECT_NE(result.error().display(), other) << c.name;
        }
        // Only code 1 counts as a cancellation, and only the refused cases, codes 2 and 7, give an
        // error meant to be shown.
        EXPECT_EQ(result.error().is_cancelled(), std::string(c.name) == "cancelled");
        EXPECT_EQ(result.error().is_visible(), std::string(c.name).starts_with("refused")) << c.name;
    }
}

TEST_F(PortalFaultTest, AResponseBeforeTheReplyIsKept) {
    const fs::path file = bus_->folder() / "early.png";
    const std::string uri = write_picture(file, picture(5));
    FakePortal portal([&](FakePortal::Call& call) {
        // Response goes out before the method reply, so the client must already listen on the
        // request path and keep the early answer. The file is removed after it is read.
        call.portal.respond(call.request_path, call.caller, 0, {{"uri", sdbus::Variant(uri)}});
        FakePortal::reply(call.call, call.request_path);
    });
    auto result = capture(&portal);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, picture(5));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(PortalFaultTest, AnswersOnTheReturnedHandleAreTaken) {
    const fs::path file = bus_->folder() / "handle.png";
    const std::string uri = write_picture(file, picture(4));
    const std::string handle = "/org/freedesktop/portal/desktop/request/elsewhere/token";
    // The reply names another handle, and the response goes there only after the call arrived, so
    // the client must listen on the returned handle.
    FakePortal portal([&](FakePortal::Call& call) { FakePortal::reply(call.call, handle); });
    auto result = capture(&portal, [&] {
        auto call = portal.wait_for_call();
        ASSERT_TRUE(call);
        portal.respond(handle, call->first, 0, {{"uri", sdbus::Variant(uri)}});
    });
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, picture(4));
}

TEST_F(PortalFaultTest, AForgedResponseFromAnotherConnectionIsIgnored) {
    const fs::path forged_file = bus_->folder() / "forged.png";
    const std::string forged_uri = write_picture(forged_file, picture(9));
    const fs::path real_file = bus_->folder() / "real.png";
    const std::string real_uri = write_picture(real_file, picture(3));
    FakePortal portal([&](FakePortal::Call& call) { FakePortal::reply(call.call, call.request_path); });
    auto result = capture(&portal, [&] {
        auto call = portal.wait_for_call();
        ASSERT_TRUE(call);
        int status = -1;
        // gdbus emit sends a Response to the client on the right path but from a connection of its
        // own. The client must ignore it, leaving the forged file in place, and take the portal's
        // real answer, removing that file.
        const std::string out = qv::test::run_capture(
            "gdbus emit --address '" + bus_->address() + "' --dest " + call->first + " --object-path " + call->second +
                " --signal org.freedesktop.portal.Request.Response 'uint32 0' \"{'uri': <'" + forged_uri + "'>}\" 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        portal.respond(call->second, call->first, 0, {{"uri", sdbus::Variant(real_uri)}});
    });
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, picture(3));
    EXPECT_TRUE(fs::exists(forged_file)) << "the forged file was deleted";
    EXPECT_FALSE(fs::exists(real_file));
}

TEST_F(PortalFaultTest, ThePortalLeavingTheBusEndsTheWait) {
    auto portal =
        std::make_unique<FakePortal>([](FakePortal::Call& call) { FakePortal::reply(call.call, call.request_path); });
    auto result = capture(nullptr, [&] {
        ASSERT_TRUE(portal->wait_for_call());
        // Destroying the portal closes its connection, so its name leaves the bus while the client
        // waits. capture got nullptr because this pointer would dangle.
        portal.reset();
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "the screenshot portal closed");
}

TEST_F(PortalFaultTest, TheBusGoingAwayEndsTheWait) {
    FakePortal portal([](FakePortal::Call& call) { FakePortal::reply(call.call, call.request_path); });
    auto result = capture(&portal, [&] {
        ASSERT_TRUE(portal.wait_for_call());
        // Only the capture's own connection is to see the bus go.
        portal.stop();
        bus_.reset();
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "the screenshot portal closed");
}

TEST_F(PortalFaultTest, NoPortalOnTheBusIsTheCallsError) {
    // No one owns the portal's name and the private bus starts no services, so the method call
    // itself fails with ServiceUnknown.
    auto result = capture(nullptr);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().display().find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << result.error().display();
}

TEST_F(PortalFaultTest, ARequestMadeAheadGoesOutAtOnceAndIsTakenOnce) {
    const fs::path file = bus_->folder() / "ahead.png";
    const std::string uri = write_picture(file, picture(6));
    FakePortal portal([&](FakePortal::Call& call) {
        FakePortal::reply(call.call, call.request_path);
        call.portal.respond(call.request_path, call.caller, 0, {{"uri", sdbus::Variant(uri)}});
    });
    // Construction alone sends the Screenshot call. take later hands its answer to
    // take_portal_screenshot.
    qv::PortalRequestAhead ahead;
    // The portal hears of it before anyone asks for the answer.
    ASSERT_TRUE(portal.wait_for_call());
    auto result = qv::take_portal_screenshot(ahead.take());
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, picture(6));
    EXPECT_FALSE(fs::exists(file));
    // The answer can be taken only once, and the second take is an error.
    auto again = ahead.take();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "the screenshot answer was already taken");
}

TEST_F(PortalFaultTest, ARequestMadeAheadAndNeverTakenRemovesOnlyThePortalsFile) {
    const fs::path target = bus_->folder() / "target.png";
    write_picture(target, picture(2));
    struct Case {
        const char* name;
        fs::path answered;  // what the portal's answer names
        bool removed;
    } cases[] = {
        {"the portal's file", bus_->folder() / "unused.png", true},
        {"a link to another file", bus_->folder() / "link.png", false},
        {"a folder", bus_->folder() / "folder.png", false},
    };
    // The three answered paths are a real PNG, a symbolic link to target, and an empty folder.
    write_picture(cases[0].answered, picture(2));
    fs::create_symlink(target, cases[1].answered);
    fs::create_directory(cases[2].answered);
    for (const Case& c : cases) {
        FakePortal portal([&](FakePortal::Call& call) {
            FakePortal::reply(call.call, call.request_path);
            call.portal.respond(call.request_path, call.caller, 0,
                                {{"uri", sdbus::Variant("file://" + c.answered.string())}});
        });
        { qv::PortalRequestAhead ahead; }
        // ahead is destroyed without take. symlink_status checks the path itself, so a link counts
        // as present even when its target is gone. Only the regular file may disappear.
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.answered)), c.removed) << c.name;
    }
    // The link's target must survive, so removal never follows the link.
    EXPECT_TRUE(fs::exists(target));
}

}  // namespace
