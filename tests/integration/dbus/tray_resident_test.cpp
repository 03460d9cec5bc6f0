/*
 * Runs run_resident on a std::async thread inside this test program, with a script standing in for
 * the program, so each started child appends its first argument as a line to a "children" file.
 * The menu is read three ways: plain gdbus calls, the libdbusmenu dumper and GetLayout through
 * sdbus. Because the resident runs in this process, its item name carries this process's pid, its
 * children are this process's children, and the lock can be checked with take_instance_lock
 * directly. TearDown clicks Quit and waits for the future, so the item name and the lock are gone
 * before the next test starts.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <optional>
#include <regex>

#include "core/settings/settings.h"
#include "linux/resident/instance_lock.h"
#include "linux/resident/resident.h"
#include "linux/tray/tray_menu.h"
#include "support/temp_folder.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "tray_harness.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::run_capture;
using test::wait_for;

int zombie_children() {
    // Zombies are ended children still waiting to be reaped, state 'Z' in /proc.
    auto children = test::children_of(getpid());
    return static_cast<int>(
        std::count_if(children.begin(), children.end(), [](const auto& c) { return c.state == 'Z'; }));
}

// A resident run inside this test program, with children started from a small script that
// records its argument, and a watcher with a host of the test's own.
class TrayResident : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::required_env("DBUS_SESSION_BUS_ADDRESS").empty());
        folder_ = temp_.path();
        // create_directory is enough because the temp folder itself already exists.
        fs::create_directory(folder_ / "run");
        fs::permissions(folder_ / "run", fs::perms::owner_all);
        // Set in this process because the resident runs here and reads these variables itself;
        // settings are then stored under config/quorvelle inside the temp folder.
        setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        // With LC_ALL and LC_MESSAGES gone, LANG alone decides, so the automatic language shows
        // English.
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        // Without LABWC_PID the menu has no magnifier entry, so Quit stays at id 22.
        unsetenv("LABWC_PID");
        child_ = folder_ / "child.sh";
        // One line per child: for example, a capture writes "--capture".
        std::ofstream(child_) << "#!/bin/sh\necho \"$1\" >> " << (folder_ / "children").string() << "\n";
        fs::permissions(child_, fs::perms::owner_all);
        item_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        // The bus forgets the watcher of the previous test a moment after it has exited.
        ASSERT_TRUE(wait_for([] { return !test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
    }

    void TearDown() override {
        // valid() is false when no resident was started or finish() already took its result, so
        // Quit is only clicked on a live one.
        if (resident_.valid()) {
            click(quit_id());
            EXPECT_EQ(resident_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        host_.reset();
        watcher_.stop();
        // Language clicks change the program-wide language; it goes back to English for the next
        // test.
        set_current_language(Language::English);
    }

    void start_watcher(bool with_host = true) {
        watcher_ = test::Process({"status-notifier-watcher"});
        ASSERT_TRUE(wait_for([] { return test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
        // Without a host the watcher is up but there is nothing to show the icon, which the error
        // test needs.
        if (!with_host) return;
        host_ = std::make_unique<test::FakeHost>();
        // The watcher owns its name a moment before it serves its object.
        ASSERT_TRUE(wait_for([this] { return host_->register_with_watcher(); }));
    }

    void start_resident(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        // The wait is passed to the resident as its second option: the error cases use 300 ms, and
        // the late-watcher test 10 s.
        ResidentOptions options{child_.string(), wait};
        resident_ = std::async(std::launch::async, [options] { return run_resident(options); });
        // The loop also stops when the future is ready, so a resident that fails early does not
        // use up the whole timeout; the next assertion then prints its result.
        ASSERT_TRUE(wait_for([this] {
            return test::name_has_owner(item_) ||
                   resident_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        ASSERT_TRUE(test::name_has_owner(item_)) << "the resident ended: " << finish();
    }

    // The resident's result, once it has ended.
    std::string finish() {
        if (resident_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "still running";
        // get() can be called only once and leaves resident_ invalid, so TearDown will not click
        // Quit afterwards.
        Result<bool> result = resident_.get();
        // A false value comes from a resident that found the lock already held, as the
        // second-resident test shows.
        return result ? (*result ? "quit" : "lock held") : "error: " + result.error().display();
    }

    std::string call(const std::string& path, const std::string& method, const std::string& args) {
        return run_capture("gdbus call --session --dest " + item_ + " --object-path " + path + " --method " + method +
                           " -- " + args + " 2>&1");
    }
    std::string click(std::int32_t id) {
        return call("/MenuBar", "com.canonical.dbusmenu.Event", std::to_string(id) + " clicked '<\"\">' 0");
    }
    std::int32_t quit_id() const { return 22; }

    std::vector<std::string> children() const {
        std::vector<std::string> lines;
        // With no child started yet, the file is missing and the list comes out empty.
        std::istringstream in(test::read_text(folder_ / "children"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Labels and radio states as a real libdbusmenu client reads them.
    struct Dump {
        std::vector<std::string> labels;
        std::vector<int> toggles;
    };
    Dump dump() {
        Dump out;
        std::istringstream in(
            run_capture("LC_ALL=C.UTF-8 timeout 10 /usr/libexec/dbusmenu-dumper -d " + item_ + " -o /MenuBar 2>&1"));
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"label\": '") != std::string::npos) {
                // The text between the first and last quote, so quotes inside a label are kept.
                const auto first = line.find('\''), last = line.rfind('\'');
                out.labels.push_back(line.substr(first + 1, last - first - 1));
            } else if (auto at = line.find("\"toggle-state\": "); at != std::string::npos) {
                // 16 is the length of "\"toggle-state\": ", so atoi reads the number right after
                // it.
                out.toggles.push_back(std::atoi(line.c_str() + at + 16));
            }
        }
        return out;
    }

    // Turns each UTF-8 character outside ASCII into one '?' the way the dumper prints it: lead
    // bytes (0xC0 and up) become '?' and continuation bytes (0x80 to 0xBF) are dropped. For
    // example, "ç" (0xC3 0xA7) gives a single "?".
    static std::string as_printed(const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c >= 0xc0) {
                out += '?';
            }
        }
        return out;
    }

    // Every label of the menu in depth-first order, read with GetLayout.
    std::vector<std::string> exact_labels() {
        using Layout = test::MenuLayout;
        const Layout root = test::menu_layout(item_);
        std::vector<std::string> labels;
        // std::function so the lambda can call itself for each child.
        std::function<void(const Layout&)> walk = [&](const Layout& item) {
            auto label = item.get<1>().find("label");
            if (label != item.get<1>().end()) labels.push_back(label->second.get<std::string>());
            for (const sdbus::Variant& child : item.get<2>()) walk(child.get<Layout>());
        };
        walk(root);
        return labels;
    }

    test::TempFolder temp_{"qv-tray"};
    fs::path folder_, child_;
    std::string item_;
    test::Process watcher_;
    std::unique_ptr<test::FakeHost> host_;
    std::future<Result<bool>> resident_;
};

TEST_F(TrayResident, MenuInEveryLanguageAsTheDumperSeesIt) {
    start_watcher();
    start_resident();
    // Option i (id 5 + i) of the language submenu: the system language, then the fifteen.
    for (std::size_t option = 0; option < language_choices.size(); ++option) {
        const std::uint8_t setting = language_choices[option];
        // The automatic setting follows LANG, which SetUp set to English.
        const Language shown = setting == language_automatic ? Language::English : static_cast<Language>(setting);
        SCOPED_TRACE(static_cast<int>(setting));
        // Option 0 is id 5, the system language, so option i is id 5 + i.
        click(5 + static_cast<std::int32_t>(option));

        auto text = [shown](MessageId id) { return escape_menu_label(message_text(shown, id)); };
        std::vector<std::string> expected = {
            text(MessageId::MenuCapture), text(MessageId::MenuInstantScreenshot),
            text(MessageId::LanguageMenu) + (shown == Language::English ? "" : " · Language"),
            text(MessageId::MenuLanguageSystem)};
        // Each language is listed in its own name, the same in every menu language.
        for (std::size_t l = 0; l < language_count; ++l) {
            expected.push_back(std::string(language_own_name(static_cast<Language>(l))));
        }
        expected.push_back(text(MessageId::MenuQuit));
        // One toggle per language option: only the one just clicked is 1.
        std::vector<int> toggles(16, 0);
        toggles[option] = 1;

        // The dumper prints every character outside ASCII as "?"; the exact texts are
        // compared through a call of our own.
        std::vector<std::string> printed;
        for (const std::string& label : expected) printed.push_back(as_printed(label));
        Dump seen;
        // The menu changes after the click, so the dumper is polled until both the labels and the
        // toggles match.
        EXPECT_TRUE(wait_for([&] {
            seen = dump();
            return seen.labels == printed && seen.toggles == toggles;
        })) << ::testing::PrintToString(seen.labels);
        EXPECT_EQ(exact_labels(), expected);
        // The choice is also written to the settings file under XDG_CONFIG_HOME.
        Result<Settings> stored = read_settings_file(folder_ / "config" / "quorvelle" / "settings.txt");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->language, setting);
    }
}

TEST_F(TrayResident, ActivateAndMenuEntriesStartChildren) {
    start_watcher();
    start_resident();
    // Three activations at arbitrary coordinates and menu id 1 should give four captures, and id 2
    // one instant. The total of five shows that SecondaryActivate, Scroll and ContextMenu start
    // nothing.
    for (int i = 0; i < 3; ++i) call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "12 -7");
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem.SecondaryActivate", "0 0");
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Scroll", "3 vertical");
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", "0 0");
    click(2);
    click(1);
    auto count = [this](const std::string& flag) {
        auto lines = children();
        return std::count(lines.begin(), lines.end(), flag);
    };
    EXPECT_TRUE(wait_for([&] { return count("--capture") == 4 && count("--instant") == 1; }))
        << ::testing::PrintToString(children());
    EXPECT_EQ(children().size(), 5u);
    // Each child is reaped by its own waiter: none is left as a zombie of this process.
    EXPECT_TRUE(wait_for([] { return zombie_children() == 0; }));
}

TEST_F(TrayResident, SecondResidentYieldsAndQuitReleasesTheLock) {
    start_watcher();
    start_resident();
    // Run on this thread while the first resident holds the lock: it returns false rather than an
    // error, and the first keeps its name.
    Result<bool> second = run_resident(ResidentOptions{child_.string()});
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_FALSE(*second);
    EXPECT_TRUE(test::name_has_owner(item_));

    click(quit_id());
    EXPECT_EQ(finish(), "quit");
    EXPECT_FALSE(test::name_has_owner(item_));
    // Once the first has quit, this process can take the lock itself.
    auto lock = take_instance_lock();
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->has_value());
}

TEST_F(TrayResident, ErrorRepliesForUnknownIdsAndTheRoot) {
    start_watcher();
    start_resident();
    // gdbus writes its error to the merged output, so each expected text is found with a substring
    // search.
    const struct {
        std::string method, args, error;
    } cases[] = {
        {"Event", "0 clicked '<\"\">' 0", "root menu item is not clickable"},
        {"Event", "99 clicked '<\"\">' 0", "id not found"},
        {"GetLayout", "99 -1 '[]'", "parentId not found"},
        {"GetProperty", "99 label", "id not found"},
        {"GetProperty", "1 toggle-state", "property not found"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(call("/MenuBar", "com.canonical.dbusmenu." + c.method, c.args).find(c.error), std::string::npos)
            << c.method << " " << c.args;
    }
    // Another event id does nothing at all, for any item: no error, and Quit does not quit.
    EXPECT_EQ(call("/MenuBar", "com.canonical.dbusmenu.Event", "99 hovered '<\"\">' 0"), "()\n");
    EXPECT_EQ(call("/MenuBar", "com.canonical.dbusmenu.Event", std::to_string(quit_id()) + " hovered '<\"\">' 0"),
              "()\n");
    // Depth 0 returns the Language submenu without its children, hence the empty @av [].
    EXPECT_EQ(call("/MenuBar", "com.canonical.dbusmenu.GetLayout", "4 0 '[]'"),
              "(uint32 0, (4, {'children-display': <'submenu'>, 'icon-name': <'preferences-desktop-locale'>, 'label': "
              "<'Language'>}, @av []))\n");
    EXPECT_TRUE(test::name_has_owner(item_));
}

TEST_F(TrayResident, ItemPropertiesAsTheProtocolTypesThem) {
    start_watcher();
    start_resident();
    const std::string all =
        call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem");
    for (const char* expected :
         {"'Id': <'quorvelle'>", "'Title': <'Quorvelle'>", "'Category': <'ApplicationStatus'>", "'Status': <'Active'>",
          "'WindowId': <0>", "'ItemIsMenu': <false>", "'Menu': <objectpath '/MenuBar'>",
          "'ToolTip': <('', @a(iiay) [], '', '')>", "'IconPixmap': <[(32, 32, [byte 0x00, 0x00, 0x00, 0x00,",
          "(48, 48, [0x00, 0x00, 0x00, 0x00,"}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all.substr(0, 600);
    }
    const std::string version =
        call("/MenuBar", "org.freedesktop.DBus.Properties.Get", "com.canonical.dbusmenu Version");
    EXPECT_EQ(version, "(<uint32 3>,)\n");
}

TEST_F(TrayResident, RegistersAgainWithARestartedWatcher) {
    start_watcher();
    start_resident();
    EXPECT_NE(test::registered_items().find(item_), std::string::npos);
    watcher_.stop();
    ASSERT_TRUE(wait_for([] { return !test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
    // The host was registered with the old watcher, so a new one is made with the new watcher.
    host_.reset();
    start_watcher();
    EXPECT_TRUE(wait_for([this] { return test::registered_items().find(item_) != std::string::npos; }))
        << test::registered_items();
    // Still serving.
    click(2);
    // Entry 2 starts exactly one "--instant" child, which shows the menu still works after
    // re-registering.
    EXPECT_TRUE(wait_for([this] { return children() == std::vector<std::string>{"--instant"}; }));
}

TEST_F(TrayResident, NoNotificationAreaIsAnErrorThatReleasesTheLock) {
    const struct {
        bool watcher;
        const char* error;
    } cases[] = {{false, "no StatusNotifierWatcher"}, {true, "no StatusNotifierHost"}};
    for (const auto& c : cases) {
        if (c.watcher) start_watcher(false);
        // Runs on this thread and must fail within about the 300 ms wait, with no item name and
        // the lock free afterwards.
        Result<bool> result = run_resident(ResidentOptions{child_.string(), std::chrono::milliseconds(300)});
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().display().find(c.error), std::string::npos) << result.error().display();
        EXPECT_FALSE(test::name_has_owner(item_));
        auto lock = take_instance_lock();
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(lock->has_value());
    }
}

TEST_F(TrayResident, WatcherArrivingLateStillGetsTheIcon) {
    ResidentOptions options{child_.string(), std::chrono::milliseconds(10000)};
    // No watcher exists yet: the resident owns its item name first and has up to 10 s to find the
    // notification area.
    resident_ = std::async(std::launch::async, [options] { return run_resident(options); });
    // The resident is already waiting on the bus when the panel comes up.
    ASSERT_TRUE(wait_for([this] { return test::name_has_owner(item_); }));
    start_watcher();
    EXPECT_TRUE(wait_for([this] { return test::registered_items().find(item_) != std::string::npos; }));
    click(1);
    // Entry 1 starts exactly one "--capture" child once the icon is registered.
    EXPECT_TRUE(wait_for([this] { return children() == std::vector<std::string>{"--capture"}; }));
}

}  // namespace
}  // namespace qv
