/*
 * Starts the built program as a separate process and checks how it ends, what it logs and what it
 * maps, against a watcher and a FakeHost of the test's own. Each resident's standard output and
 * error are appended to its own log file in the temp folder. SetUp saves every environment
 * variable the tests touch, clears the display and labwc variables and points the configuration
 * and runtime folders into that temp folder; TearDown stops residents, host, watcher and any
 * private bus, then restores the saved values. Tests reach a resident through gdbus calls on its
 * pid-based item name, and check its exit status, its log, the instance lock and /proc.
 */
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "linux/resident/instance_lock.h"
#include "support/temp_folder.h"
#include "tray_harness.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::wait_for;

// The real program started bare, with a watcher and host of the test's own. Message
// windows have no display here, so what they would show lands on standard error.
class ResidentProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::required_env("DBUS_SESSION_BUS_ADDRESS").empty());
        folder_ = temp_.path();
        // Saved before any change so TearDown can put them back. An unset variable is kept as
        // nullopt, so TearDown unsets it instead of setting it empty. DBUS_SESSION_BUS_ADDRESS is
        // on the list because the bus-loss test points it at a daemon of its own.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "DISPLAY",
                                 "WAYLAND_DISPLAY", "LABWC_PID"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // The resident inherits this environment: without a display its message windows end up in
        // its log, and without LABWC_PID its menu has no magnifier, so Quit keeps id 22.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("LABWC_PID");
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        // Each test gets a runtime folder of its own, and the second-start test switches to
        // another one to get a second lock.
        runtime_dir("run");
        ASSERT_TRUE(wait_for([] { return !test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
    }

    void TearDown() override {
        // Residents go first, each destroyed Process getting SIGTERM and then SIGKILL after 5 s.
        // The private bus goes last, after every client that may be using it.
        residents_.clear();
        host_.reset();
        watcher_.stop();
        bus_.stop();
        // A nullopt value means the variable was unset before the test.
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    // The folder is made owner-only before it is used, and only processes started after this call
    // see the new XDG_RUNTIME_DIR.
    void runtime_dir(const std::string& name) {
        fs::create_directories(folder_ / name);
        fs::permissions(folder_ / name, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (folder_ / name).c_str(), 1);
    }

    void start_notification_area() {
        // The watcher's own output goes to /dev/null, the Process default.
        watcher_ = test::Process({"status-notifier-watcher"});
        ASSERT_TRUE(wait_for([] { return test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
        host_ = std::make_unique<test::FakeHost>();
        // Retried because the watcher may own its name before it serves its object.
        ASSERT_TRUE(wait_for([this] { return host_->register_with_watcher(); }));
    }

    static std::string item_of(const test::Process& process) {
        // The item name follows the pid, so the process must already be started. For pid 4321 this
        // gives "org.kde.StatusNotifierItem-4321-1".
        return "org.kde.StatusNotifierItem-" + std::to_string(process.pid()) + "-1";
    }

    // Starts the program bare and waits for its icon.
    test::Process& start_resident(const std::string& program = QV_BINARY) {
        // The index is taken before emplace_back, so the logs are resident0.log, resident1.log and
        // so on, and logs_.back() always belongs to the newest resident.
        const fs::path log = folder_ / ("resident" + std::to_string(residents_.size()) + ".log");
        // A deque keeps the returned references valid when later residents are added.
        residents_.emplace_back(std::vector<std::string>{program}, log);
        logs_.push_back(log);
        test::Process& resident = residents_.back();
        // EXPECT, not ASSERT, because the function returns a reference; on a timeout the log is
        // printed and the resident is still handed back.
        EXPECT_TRUE(wait_for([&] { return test::registered_items().find(item_of(resident)) != std::string::npos; }))
            << test::read_text(log);
        return resident;
    }

    std::string call(const test::Process& resident, const std::string& path, const std::string& method,
                     const std::string& args) {
        return test::run_capture("gdbus call --session --dest " + item_of(resident) + " --object-path " + path +
                                 " --method " + method + " -- " + args + " 2>&1");
    }
    void quit(const test::Process& resident) {
        // Id 22 is Quit only without labwc; under labwc the settings test clicks 23 instead.
        call(resident, "/MenuBar", "com.canonical.dbusmenu.Event", "22 clicked '<\"\">' 0");
    }

    static bool lock_is_free() {
        // The outer value is false when taking the lock fails and the inner one is empty when
        // another process holds it, so only a lock actually obtained counts as free.
        auto lock = take_instance_lock();
        return lock.has_value() && lock->has_value();
    }

    test::TempFolder temp_{"qv-resident"};
    fs::path folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    // bus_ is only started by the bus-loss test; otherwise it keeps pid -1 and stop() does
    // nothing.
    test::Process bus_, watcher_;
    std::unique_ptr<test::FakeHost> host_;
    std::deque<test::Process> residents_;
    std::vector<fs::path> logs_;
};

TEST_F(ResidentProcess, QuitAndTerminationSignalsEndItCleanly) {
    start_notification_area();
    // 0 means quit through the menu, the others are signals. Each round starts a fresh resident
    // and needs the lock to be free again afterwards.
    for (int how : {0, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(how);
        test::Process& resident = start_resident();
        EXPECT_FALSE(lock_is_free());
        if (how == 0) {
            quit(resident);
        } else {
            resident.signal(how);
        }
        // wait_exit gives -1 for a death by signal, so 0 shows the program caught SIGTERM and
        // SIGHUP and returned normally.
        EXPECT_EQ(resident.wait_exit(), 0) << test::read_text(logs_.back());
        EXPECT_FALSE(test::name_has_owner(item_of(resident)));
        EXPECT_TRUE(lock_is_free());
    }
}

// The resident stays up for the whole session: the editor's library and the drawing,
// text-shaping and windowing libraries it needs are for the children it starts, never
// in the resident's own memory, also once its menu has been read.
TEST_F(ResidentProcess, KeepsTheEditorsLibrariesOutOfItsMemory) {
    start_notification_area();
    test::Process& resident = start_resident();
    // The whole layout is read first, so loading anything the menu needs is covered by the check
    // below.
    EXPECT_TRUE(call(resident, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0 -1 '[]'").starts_with("(uint32"));
    const std::string maps = test::read_text("/proc/" + std::to_string(resident.pid()) + "/maps");
    // Finding the base library proves the maps text is real, so the misses below mean something.
    ASSERT_NE(maps.find("libquorvelle-base.so"), std::string::npos) << maps;
    // Bare prefixes match any versioned file name, for example a numbered libcairo.
    for (const char* library : {"libquorvelle-editor.so", "libcairo", "libpango", "libfontconfig", "libfreetype",
                                "libharfbuzz", "libicuuc", "libxkbcommon", "libwayland-cursor"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    quit(resident);
    EXPECT_EQ(resident.wait_exit(), 0);
}

TEST_F(ResidentProcess, SecondBareStartLeavesTheFirstAloneAndOtherRuntimeFoldersGetTheirOwn) {
    start_notification_area();
    test::Process& first = start_resident();
    // Started directly rather than through start_resident, because it must never register an item.
    test::Process second({QV_BINARY}, folder_ / "second.log");
    // It goes on as a capture: whatever that capture does here, it ends, and the first is untouched.
    EXPECT_NE(second.wait_exit(std::chrono::seconds(20)), -1) << test::read_text(folder_ / "second.log");
    EXPECT_TRUE(first.running());
    EXPECT_EQ(test::registered_items().find(item_of(second)), std::string::npos);
    EXPECT_NE(test::registered_items().find(item_of(first)), std::string::npos);

    // Later starts use a new runtime folder, while the first resident keeps its own.
    runtime_dir("other-run");
    test::Process& other = start_resident();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(other.running());
    quit(other);
    quit(first);
    EXPECT_EQ(other.wait_exit(), 0);
    EXPECT_EQ(first.wait_exit(), 0);
}

TEST_F(ResidentProcess, ChildThatCannotStartIsReportedAndTheIconStays) {
    start_notification_area();
    // Children start from the path resolved at start-up; removing the file makes the start fail.
    const fs::path copy = folder_ / "quorvelle-copy";
    // A copy lets the test remove the file without touching QV_BINARY.
    fs::copy_file(QV_BINARY, copy);
    fs::permissions(copy, fs::perms::owner_all);
    test::Process& resident = start_resident(copy.string());
    fs::remove(copy);
    // Activate starts a child from the removed path; with no display, the failure text lands in
    // the log.
    call(resident, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0 0");
    EXPECT_TRUE(wait_for([&] { return test::read_text(logs_.back()).find("cannot start") != std::string::npos; }));
    EXPECT_NE(test::read_text(logs_.back()).find("Something went wrong."), std::string::npos);
    EXPECT_TRUE(resident.running());
    EXPECT_TRUE(test::name_has_owner(item_of(resident)));
    quit(resident);
    EXPECT_EQ(resident.wait_exit(), 0);
    EXPECT_TRUE(lock_is_free());
}

TEST_F(ResidentProcess, LosingTheBusEndsTheResidentWithItsErrorAndFreesTheLock) {
    // A private daemon, so killing it leaves the session bus of the other tests untouched. The
    // address is only set once the socket exists, and TearDown restores the original.
    const fs::path socket = folder_ / "bus";
    bus_ = test::Process(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()});
    ASSERT_TRUE(wait_for([&] { return fs::exists(socket); }));
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    start_notification_area();
    test::Process& resident = start_resident();
    host_.reset();
    // SIGKILL ends the daemon abruptly. The resident then has to exit with status 1, a known
    // message prefix and a free lock.
    bus_.signal(SIGKILL);
    EXPECT_EQ(resident.wait_exit(), 1) << test::read_text(logs_.back());
    EXPECT_TRUE(test::read_text(logs_.back()).starts_with("quorvelle: the tray icon lost the D-Bus session bus: "))
        << test::read_text(logs_.back());
    EXPECT_TRUE(lock_is_free());
}

TEST_F(ResidentProcess, RejectedSettingsFileShowsANoticeAndKeepsTheSelection) {
    // The message window must stay up long enough to be seen: it needs a display.
    for (auto& [name, value] : saved_) {
        if ((name == "DISPLAY" || name == "WAYLAND_DISPLAY") && value) setenv(name.c_str(), value->c_str(), 1);
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display for the message window";
    // Under labwc (even with an empty LABWC_PID) the menu offers the magnifier: Quit moves to 23.
    setenv("LABWC_PID", "", 1);
    fs::create_directories(folder_ / "config" / "quorvelle");
    std::ofstream(folder_ / "config" / "quorvelle" / "settings.txt") << "not a settings file\n";
    start_notification_area();
    test::Process& resident = start_resident();
    // Id 3 at depth 0 must be the unchecked magnifier entry, which proves the labwc layout is in
    // use.
    EXPECT_EQ(call(resident, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "3 0 '[]'"),
              "(uint32 0, (3, {'label': <'Magnifier'>, 'toggle-state': <0>, 'toggle-type': <'checkmark'>}, @av []))\n");
    // Choosing a language makes the resident save its settings, which fails on the invalid file.
    call(resident, "/MenuBar", "com.canonical.dbusmenu.Event", "12 clicked '<\"\">' 0");  // Deutsch
    std::vector<test::ChildEntry> notices;
    // A child seen between its fork and its exec still shows the resident's command line.
    EXPECT_TRUE(wait_for([&] {
        notices = test::children_of(resident.pid());
        // children_of turns the NUL separators of cmdline into spaces, so the flag shows up
        // between spaces.
        return !notices.empty() && notices[0].command_line.find(" --notice ") != std::string::npos;
    })) << test::read_text(logs_.back());
    // Exactly one notice window is started.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].command_line.find(" --notice Quorvelle: Could not save settings: "), std::string::npos)
        << notices[0].command_line;
    // Nothing changed: the old selection and the English labels stay.
    EXPECT_EQ(call(resident, "/MenuBar", "com.canonical.dbusmenu.GetProperty", "6 toggle-state"), "(<1>,)\n");
    EXPECT_EQ(call(resident, "/MenuBar", "com.canonical.dbusmenu.GetProperty", "1 label"), "(<'Capture'>,)\n");
    // The rejected file is not overwritten.
    EXPECT_EQ(test::read_text(folder_ / "config" / "quorvelle" / "settings.txt"), "not a settings file\n");
    call(resident, "/MenuBar", "com.canonical.dbusmenu.Event", "23 clicked '<\"\">' 0");
    EXPECT_EQ(resident.wait_exit(), 0);
}

}  // namespace
}  // namespace qv
