/*
 * Drives the magnifier switch inside a Wayland session while the configuration folders, PATH and a
 * log path point into a scratch folder. A stub labwc script there records its arguments instead of
 * reconfiguring a desktop. magnifier_on must write an rc block and a theme override and request
 * one reconfigure. magnifier_off must restore the user's rc.xml exactly, remove the override and
 * request a second one. After each call, the test window must receive one press and release of the
 * same button.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/labwc/magnifier_blocks.h"
#include "integration/wayland/button_window.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/labwc/magnifier.h"
#include "support/environment.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes unchanged, so the exact comparisons with the generated blocks
    // hold.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    // Truncation leaves no tail of earlier, longer content behind.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// The whole switch in a Wayland session: the files change, a fake labwc first on the
// search path is asked to reload (a test never reconfigures a real desktop), and the
// window under the pointer sees the Task button on and again off.
TEST(LabwcMagnifierSession, SwitchesOnAndOffWithOnePressEach) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    test::TempFolder scratch{"qv-task-button"};
    fs::create_directories(scratch.path() / "home" / "labwc");
    fs::create_directories(scratch.path() / "bin");
    // The stub appends its arguments as one line per call, so the log counts the reconfigure
    // requests.
    write_file(scratch.path() / "bin" / "labwc", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$FAKE_LABWC_LOG\"\n");
    // Without execute permission, the PATH lookup could not run the stub.
    fs::permissions(scratch.path() / "bin" / "labwc", fs::perms::owner_all);
    const fs::path rc = scratch.path() / "home" / "labwc" / "rc.xml";
    const fs::path theme = scratch.path() / "home" / "labwc" / "themerc-override";
    const std::string user_rc = "<openbox_config>\n  <core><gap>4</gap></core>\n</openbox_config>\n";
    write_file(rc, user_rc);

    test::ScopedEnv config_home("XDG_CONFIG_HOME", (scratch.path() / "home").string());
    test::ScopedEnv config_dirs("XDG_CONFIG_DIRS", (scratch.path() / "system").string());
    // With only the scratch bin on PATH, the stub is the only labwc that can be found.
    test::ScopedEnv path("PATH", (scratch.path() / "bin").string());
    test::ScopedEnv log("FAKE_LABWC_LOG", (scratch.path() / "labwc.log").string());
    test::ScopedEnv pid("LABWC_PID", "");

    test::ButtonWindow window;
    ASSERT_TRUE(window.ready()) << "the compositor lacks a global the test window needs";
    ASSERT_TRUE(window.bring_pointer_in()) << "the pointer never entered the test window";
    const std::vector<test::ButtonEvent> one_press = {{0x117, 1}, {0x117, 0}};

    Status on = magnifier_on(320, 3);
    ASSERT_TRUE(on) << on.error().display();
    EXPECT_TRUE(read_file(rc).contains(rc_block(false, true, 320, 3)));
    EXPECT_EQ(read_file(theme), theme_block(true, false));
    EXPECT_EQ(read_file(scratch.path() / "labwc.log"), "--reconfigure\n");
    EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 2; }));
    EXPECT_EQ(window.buttons, one_press);

    // Clearing the list first means the check after switching off sees only the events that follow
    // it.
    window.buttons.clear();
    Status off = magnifier_off();
    ASSERT_TRUE(off) << off.error().display();
    EXPECT_EQ(read_file(rc), user_rc);
    EXPECT_FALSE(fs::exists(theme));
    EXPECT_EQ(read_file(scratch.path() / "labwc.log"), "--reconfigure\n--reconfigure\n");
    EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 2; }));
    EXPECT_EQ(window.buttons, one_press);
}

}  // namespace
}  // namespace qv
