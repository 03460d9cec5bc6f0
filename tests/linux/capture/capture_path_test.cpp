/*
 * Table tests for the Linux capture choice. They cover which capture path the session variables
 * select, how capture_by_path runs the X11 and portal callbacks and which error it keeps, which
 * X11 image formats count as accepted, and that the expected image size is checked without 32-bit
 * overflow. Each row carries a name that is streamed into failure messages, so a broken case is
 * identified.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "linux/capture/capture_screen.h"
#include "linux/capture/capture_x11.h"

namespace {

using qv::CapturePath;

// One row: a fake environment and the path it should select. A variable absent from the map reads
// as unset, and one mapped to an empty string reads as set but empty.
struct PathCase {
    const char* name;
    std::map<std::string, std::string> environment;
    CapturePath expected;
};

TEST(CapturePathChoice, FollowsTheSessionVariablesInOrder) {
    const PathCase cases[] = {
        {"x11 session wins over a Wayland display",
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         CapturePath::X11ThenPortal},
        {"wayland session without a Wayland display",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
         CapturePath::X11ThenPortal},
        {"upper-case X11 is no x11 session",
         {{"XDG_SESSION_TYPE", "X11"}, {"WAYLAND_DISPLAY", "w"}},
         CapturePath::PortalOnly},
        {"invalid UTF-8 session type",
         {{"XDG_SESSION_TYPE", "x11\xff"}, {"WAYLAND_DISPLAY", "w"}},
         CapturePath::PortalOnly},
        {"an empty Wayland display is set", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, CapturePath::PortalOnly},
        {"an empty X display is set", {{"DISPLAY", ""}}, CapturePath::X11ThenPortal},
        {"nothing set", {}, CapturePath::PortalOnly},
    };
    for (const PathCase& c : cases) {
        // Stands in for getenv. It returns nullopt for names not in the row's map, and otherwise a
        // view into the map, which stays valid because c outlives the call.
        auto lookup = [&](const char* name) -> std::optional<std::string_view> {
            auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return std::string_view(found->second);
        };
        EXPECT_EQ(qv::choose_capture_path(lookup), c.expected) << c.name;
    }
}

using Capture = qv::Result<int>;

TEST(CapturePathChoice, FallsBackToThePortalAndKeepsTheX11Error) {
    // expected_x11_calls records whether the X11 callback ran: once for every X11ThenPortal row
    // and never for PortalOnly rows, whatever their X11 value holds.
    struct Case {
        const char* name;
        CapturePath path;
        Capture x11;
        Capture portal;
        std::string expected;  // the value, or the error text
        int expected_x11_calls;
    } cases[] = {
        {"X11 works", CapturePath::X11ThenPortal, 1, 2, "1", 1},
        {"X11 fails, portal works", CapturePath::X11ThenPortal, qv::fail("x11 down"), 2, "2", 1},
        {"X11 fails, portal cancelled", CapturePath::X11ThenPortal, qv::fail("x11 down"),
         qv::fail(qv::Error::cancelled()), "x11 down", 1},
        {"X11 fails, portal fails", CapturePath::X11ThenPortal, qv::fail("x11 down"), qv::fail("no portal"), "x11 down",
         1},
        {"portal only, cancelled", CapturePath::PortalOnly, 1, qv::fail(qv::Error::cancelled()), "screenshot cancelled",
         0},
        {"portal only, works", CapturePath::PortalOnly, 1, 2, "2", 0},
    };
    for (const Case& c : cases) {
        int x11_calls = 0;
        Capture result = qv::capture_by_path<Capture>(
            c.path,
            [&] {
                ++x11_calls;
                return c.x11;
            },
            [&] { return c.portal; });
        // A failed capture is compared by its display text. After an X11 failure the X11 error is
        // reported whether the portal is cancelled or fails. A portal-only cancellation shows its
        // own text.
        EXPECT_EQ(result ? std::to_string(*result) : result.error().display(), c.expected) << c.name;
        EXPECT_EQ(x11_calls, c.expected_x11_calls) << c.name;
    }
}

TEST(X11ImageChecks, AcceptOnlyEightBitChannelsInLsbFirstWords) {
    struct Case {
        const char* name;
        // Rows give depth, bits per pixel (0 when no pixmap format exists for the depth), the
        // byte-order flag and three channel masks. All-zero masks are accepted at depth 24 and 32.
        qv::X11ImageFormat format;
        bool accepted;
    } cases[] = {
        {"depth 24 at 32 bpp", {24, 32, false, 0xff0000, 0xff00, 0xff}, true},
        {"depth 32 at 32 bpp", {32, 32, false, 0, 0, 0}, true},
        {"depth 24, visual unknown", {24, 32, false, 0, 0, 0}, true},
        {"depth 30: ten-bit channels in 32 bits", {30, 32, false, 0x3ff00000, 0xffc00, 0x3ff}, false},
        {"depth 16", {16, 16, false, 0xf800, 0x7e0, 0x1f}, false},
        {"depth 8", {8, 8, false, 0, 0, 0}, false},
        {"no pixmap format for the depth", {24, 0, false, 0xff0000, 0xff00, 0xff}, false},
        {"MSBFirst server", {24, 32, true, 0xff0000, 0xff00, 0xff}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(qv::x11_format_is_bgrx(c.format), c.accepted) << c.name;
}

TEST(X11ImageChecks, SizeIsComputedInSixtyFourBits) {
    // 3840 × 2160 × 4 = 33,177,600 bytes; one byte either way must fail.
    EXPECT_TRUE(qv::x11_image_size_matches(3840, 2160, 33'177'600));
    EXPECT_FALSE(qv::x11_image_size_matches(3840, 2160, 33'177'599));
    EXPECT_FALSE(qv::x11_image_size_matches(3840, 2160, 33'177'601));
    // 65535² × 4 overflows 32 bits.
    EXPECT_TRUE(qv::x11_image_size_matches(65535, 65535, 65535ull * 65535 * 4));
    // The product truncated to its low 32 bits must not match, which it would if the
    // multiplication wrapped in 32 bits.
    EXPECT_FALSE(qv::x11_image_size_matches(65535, 65535, (65535ull * 65535 * 4) & 0xffffffffu));
}

}  // namespace
