// The tray's magnifier entry switching labwc's files through the real switch, clicked as a
// menu client would, with a fake labwc first on the search path: a test never reconfigures
// a real desktop, and labwc is not packaged here.
#include <future>

#include "core/labwc/magnifier_blocks.h"
#include "core/labwc/magnifier_edit.h"
#include "core/settings/pointer_settings.h"
#include "integration/wayland/button_window.h"
#include "linux/resident/resident.h"
#include "linux/tray/tray_menu.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "tray_harness.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::run_capture;
using test::wait_for;

// The user's own files. The theme override has no final line feed, so switching on has to
// add one and switching off has to take exactly that one away again.
const std::string user_rc =
    "<?xml version=\"1.0\"?>\n<openbox_config>\n  <core><gap>4</gap></core>\n</openbox_config>\n";
const std::string user_theme = "window.active.title.bg.color: #223344";

class TrayMagnifier : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::required_env("DBUS_SESSION_BUS_ADDRESS").empty());
        ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
        ASSERT_FALSE(scratch_.path().empty());
        const fs::path& root = scratch_.path();
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        fs::create_directories(root / "config" / "labwc");
        fs::create_directories(root / "bin");
        rc_ = root / "config" / "labwc" / "rc.xml";
        theme_ = root / "config" / "labwc" / "themerc-override";
        log_ = root / "labwc.log";
        std::ofstream(root / "bin" / "labwc") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$FAKE_LABWC_LOG\"\n";
        fs::permissions(root / "bin" / "labwc", fs::perms::owner_all);
        std::ofstream(root / "child.sh") << "#!/bin/sh\nexit 0\n";
        fs::permissions(root / "child.sh", fs::perms::owner_all);

        env_.emplace_back("XDG_RUNTIME_DIR", (root / "run").string());
        env_.emplace_back("XDG_CONFIG_HOME", (root / "config").string());
        env_.emplace_back("XDG_CONFIG_DIRS", (root / "system").string());
        env_.emplace_back("PATH", (root / "bin").string() + ":" + test::required_env("PATH"));
        env_.emplace_back("FAKE_LABWC_LOG", log_.string());
        // Any live process without labwc's merge flag: this one.
        env_.emplace_back("LABWC_PID", std::to_string(getpid()));
        env_.emplace_back("LANG", "en_US.UTF-8");
        env_.emplace_back("LC_ALL", std::nullopt);
        env_.emplace_back("LC_MESSAGES", std::nullopt);
        item_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        // The bus forgets the watcher of an earlier test a moment after it has exited.
        ASSERT_TRUE(wait_for([] { return !test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
        watcher_ = test::Process({"status-notifier-watcher"});
        ASSERT_TRUE(wait_for([] { return test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
        host_ = std::make_unique<test::FakeHost>();
        ASSERT_TRUE(wait_for([this] { return host_->register_with_watcher(); }));
    }

    void TearDown() override {
        if (resident_.valid() && resident_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            click(entry_id(quit_label()));
            EXPECT_EQ(resident_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        host_.reset();
        watcher_.stop();
        set_current_language(Language::English);
    }

    void start_resident() {
        ResidentOptions options{(scratch_.path() / "child.sh").string(), std::chrono::milliseconds(5000)};
        resident_ = std::async(std::launch::async, [options] { return run_resident(options); });
        ASSERT_TRUE(wait_for([this] {
            return test::name_has_owner(item_) ||
                   resident_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        ASSERT_TRUE(test::name_has_owner(item_)) << "the resident ended";
    }

    std::string click(std::int32_t id) {
        return run_capture("gdbus call --session --dest " + item_ +
                           " --object-path /MenuBar --method com.canonical.dbusmenu.Event -- " + std::to_string(id) +
                           " clicked '<\"\">' 0 2>&1");
    }

    // The id of the entry with this label and its check state (-1 without one), as
    // GetLayout gives them; 0 when there is no such entry.
    std::pair<std::int32_t, std::int32_t> entry(const std::string& label) {
        const test::MenuLayout root = test::menu_layout(item_);
        for (const sdbus::Variant& child : root.get<2>()) {
            const auto item = child.get<test::MenuLayout>();
            auto text = item.get<1>().find("label");
            if (text == item.get<1>().end() || text->second.get<std::string>() != label) continue;
            auto toggle = item.get<1>().find("toggle-state");
            return {item.get<0>(), toggle == item.get<1>().end() ? -1 : toggle->second.get<std::int32_t>()};
        }
        return {0, 0};
    }
    std::int32_t entry_id(const std::string& label) { return entry(label).first; }
    std::string magnifier_label() const {
        return escape_menu_label(message_text(Language::English, MessageId::MenuMagnifier));
    }
    std::string quit_label() const { return escape_menu_label(message_text(Language::English, MessageId::MenuQuit)); }
    bool magnifier_checked(bool on) { return entry(magnifier_label()).second == (on ? 1 : 0); }

    std::string log() const { return test::read_text(log_); }
    std::optional<std::string> file(const fs::path& path) const {
        if (!fs::exists(path)) return std::nullopt;
        return test::read_text(path);
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // What switching on makes of the user's files, by the same text surgery the switch uses.
    static MagnifierOnTexts switched_on(std::uint32_t size, std::uint32_t zoom) {
        MagnifierOnInput input;
        input.user_rc = user_rc;
        input.user_theme = user_theme;
        input.size = size;
        input.zoom = zoom;
        auto texts = magnifier_on_texts(input);
        EXPECT_TRUE(texts.has_value());
        return texts.value_or(MagnifierOnTexts{});
    }

    test::TempFolder scratch_{"qv-tray-magnifier"};
    fs::path rc_, theme_, log_;
    std::deque<test::ScopedEnv> env_;
    std::string item_;
    test::Process watcher_;
    std::unique_ptr<test::FakeHost> host_;
    std::future<Result<bool>> resident_;
};

TEST_F(TrayMagnifier, EntrySwitchesTheFilesOnAndBackByteForByte) {
    // Blocks of a resident that ended without switching off, at another size: start-up takes
    // them out and asks labwc once to reload.
    const MagnifierOnTexts stale = switched_on(400, 5);
    write(rc_, stale.rc);
    write(theme_, stale.theme);
    start_resident();
    EXPECT_EQ(file(rc_), user_rc);
    EXPECT_EQ(file(theme_), user_theme);
    EXPECT_EQ(log(), "--reconfigure\n");
    const std::int32_t magnifier = entry_id(magnifier_label());
    ASSERT_NE(magnifier, 0) << "no magnifier entry under labwc";
    EXPECT_TRUE(magnifier_checked(false));

    test::ButtonWindow window;
    ASSERT_TRUE(window.ready()) << "the compositor lacks a global the test window needs";
    ASSERT_TRUE(window.bring_pointer_in()) << "the pointer never entered the test window";
    const std::vector<test::ButtonEvent> one_press = {{0x117, 1}, {0x117, 0}};
    const PointerSettings defaults;
    const MagnifierOnTexts on = switched_on(defaults.magnifier_size, defaults.magnifier_zoom);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.buttons.clear();
        click(magnifier);
        EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 2; }));
        EXPECT_EQ(window.buttons, one_press);
        EXPECT_TRUE(wait_for([&] { return magnifier_checked(true); }));
        EXPECT_EQ(file(rc_), on.rc);
        EXPECT_EQ(file(theme_), on.theme);

        window.buttons.clear();
        click(magnifier);
        EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 2; }));
        EXPECT_EQ(window.buttons, one_press);
        EXPECT_TRUE(wait_for([&] { return magnifier_checked(false); }));
        EXPECT_EQ(file(rc_), user_rc);
        EXPECT_EQ(file(theme_), user_theme);
    }
    EXPECT_EQ(log(), "--reconfigure\n--reconfigure\n--reconfigure\n--reconfigure\n--reconfigure\n");
}

TEST_F(TrayMagnifier, QuitSwitchesOffWhatTheEntrySwitchedOn) {
    // No theme override of the user's: the one the switch creates goes again.
    write(rc_, user_rc);
    start_resident();
    EXPECT_EQ(log(), "") << "clean files were rewritten or labwc reloaded for nothing";
    test::ButtonWindow window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.bring_pointer_in());

    click(entry_id(magnifier_label()));
    EXPECT_TRUE(wait_for([&] { return magnifier_checked(true); }));
    EXPECT_TRUE(file(theme_).has_value());
    EXPECT_TRUE(has_magnifier_block(file(rc_).value_or("")));

    click(entry_id(quit_label()));
    // The switch-off presses the Task button while the window is listening.
    EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 4; }));
    ASSERT_EQ(resident_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Result<bool> result = resident_.get();
    EXPECT_TRUE(result.has_value() && *result) << (result ? "" : result.error().display());
    EXPECT_EQ(file(rc_), user_rc);
    EXPECT_EQ(file(theme_), std::nullopt);
    EXPECT_EQ(log(), "--reconfigure\n--reconfigure\n");
}

}  // namespace
}  // namespace qv
