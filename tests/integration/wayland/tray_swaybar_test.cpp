#include <linux/input-event-codes.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "core/png/png_decoder.h"
#include "integration/dbus/tray_harness.h"
#include "integration/wayland/virtual_pointer.h"
#include "linux/resident/resident.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::wait_for;

struct Box {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    std::uint32_t pixels = 0;
};

// Where the icon's blue face shows on the first output. Read as the wrong byte order, the
// same bytes would come out red or yellow, not blue.
std::optional<Box> icon_on_screen(const fs::path& shot) {
    test::run_capture("grim -o HEADLESS-1 " + shot.string() + " 2>&1");
    auto image = decode_png_file(shot);
    if (!image) return std::nullopt;
    Box box;
    for (std::uint32_t y = 0; y < image->height; ++y) {
        for (std::uint32_t x = 0; x < image->width; ++x) {
            const std::uint8_t* p = &image->pixels[(std::size_t{y} * image->width + x) * 4];
            const int b = p[0], g = p[1], r = p[2];
            if (r < 0x40 && g > 0x78 && g < 0xb8 && b > 0xd8) {
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
                ++box.pixels;
            }
        }
    }
    if (box.pixels < 100) return std::nullopt;
    return box;
}

// swaybar, started as the bus's user on the test sway, is the watcher and the host.
TEST(TraySwaybar, IconIsDrawnAndItsClickStartsACapture) {
    ASSERT_FALSE(test::required_env("SWAYSOCK").empty());
    ASSERT_FALSE(test::required_env("DBUS_SESSION_BUS_ADDRESS").empty());
    const test::TempFolder temp("qv-swaybar");
    const fs::path& folder = temp.path();
    fs::create_directory(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    const std::string saved_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    unsetenv("LABWC_PID");
    const fs::path child = folder / "child.sh";
    std::ofstream(child) << "#!/bin/sh\necho \"$1\" >> " << (folder / "children").string() << "\n";
    fs::permissions(child, fs::perms::owner_all);

    // A bar whose own swaybar does nothing, so that the test runs the one it watches.
    test::run_capture("swaymsg 'bar quorvelle-tray swaybar_command /bin/true' 2>&1");
    test::run_capture("swaymsg 'bar quorvelle-tray tray_output *' 2>&1");
    // An earlier run in the same compositor left the bar invisible.
    test::run_capture("swaymsg 'bar quorvelle-tray mode dock' 2>&1");
    ASSERT_TRUE(wait_for([] { return !test::name_has_owner("org.kde.StatusNotifierWatcher"); }));
    test::Process swaybar({"swaybar", "-b", "quorvelle-tray", "-s", test::required_env("SWAYSOCK")},
                          folder / "swaybar.log");
    ASSERT_TRUE(wait_for([] { return test::name_has_owner("org.kde.StatusNotifierWatcher"); }))
        << test::read_text(folder / "swaybar.log");

    ResidentOptions options{child.string(), std::chrono::milliseconds(5000)};
    auto resident = std::async(std::launch::async, [options] { return run_resident(options); });
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

    std::optional<Box> icon;
    EXPECT_TRUE(
        wait_for([&] { return (icon = icon_on_screen(folder / "shot.png")).has_value(); }, std::chrono::seconds(15)))
        << test::read_text(folder / "swaybar.log");
    if (icon) {
        // At most one icon's worth of blue: the bar is a little higher than the icon.
        EXPECT_LE(icon->x1 - icon->x0, 48u);
        EXPECT_GE(icon->y0, 1000u);

        test::VirtualPointer pointer;
        ASSERT_TRUE(pointer.ready());
        // The layout spans both outputs: 1920 + 2560 / 2 logical pixels wide, 1080 high.
        // A click can be lost while the new pointer settles in; each is retried only after
        // it has been seen to be lost.
        const bool clicked = wait_for(
            [&] {
                pointer.move_to((icon->x0 + icon->x1) / 2, (icon->y0 + icon->y1) / 2, 3200, 1080);
                pointer.click(BTN_LEFT);
                return wait_for([&] { return fs::exists(folder / "children"); }, std::chrono::seconds(1));
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(clicked);
        std::istringstream lines(test::read_text(folder / "children"));
        for (std::string line; std::getline(lines, line);) EXPECT_EQ(line, "--capture");
    }

    test::run_capture("gdbus call --session --dest " + item +
                      " --object-path /MenuBar --method com.canonical.dbusmenu.Event -- 22 clicked '<\"\">' 0 2>&1");
    ASSERT_EQ(resident.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Result<bool> result = resident.get();
    EXPECT_TRUE(result.has_value() && *result) << (result ? "" : result.error().display());
    swaybar.stop();
    test::run_capture("swaymsg 'bar quorvelle-tray mode invisible' 2>&1");
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
}

}  // namespace
}  // namespace qv
