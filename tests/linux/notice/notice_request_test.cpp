/*
 * Checks how a message window is requested from the command line and how big it gets.
 * notice_request takes the message and display time from --notice or --confirmation, and
 * is_notice_invocation must accept every such command line. notice_window_size turns a measured
 * message size into a window size, or refuses it with one error. Each test walks a table of inputs
 * and expected results, and names the failing input in the message.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/notice/notice_request.h"

namespace {

using namespace std::chrono_literals;
using qv::notice_request;
using qv::notice_window_size;

TEST(NoticeRequest, FlagsAndMessages) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::chrono::milliseconds time;
    };
    // --notice shows its message for 6 s and --confirmation for 2 s. When both are given, the
    // notice's message and time are taken, whatever the order.
    const Case cases[] = {
        {{"quorvelle", "--notice", "Saved"}, "Saved", 6s},
        {{"quorvelle", "--confirmation", "Saved"}, "Saved", 2s},
        // The notice wins over the confirmation, in either order.
        {{"quorvelle", "--confirmation", "a", "--notice", "b"}, "b", 6s},
        {{"quorvelle", "--notice", "b", "--confirmation", "a"}, "b", 6s},
        // The first occurrence gives the message, whatever it looks like.
        {{"quorvelle", "--notice", "--notice", "x"}, "--notice", 6s},
        {{"quorvelle", "--notice", ""}, "", 6s},
        {{"quorvelle", "--notice", "two\nlines; $(rm -rf ~)"}, "two\nlines; $(rm -rf ~)", 6s},
    };
    for (const Case& c : cases) {
        auto request = notice_request(c.args);
        // The last argument is printed on failure, which is the message in each case.
        ASSERT_TRUE(request) << c.args.back();
        EXPECT_EQ(request->message, c.message);
        EXPECT_EQ(request->display_time, c.time);
        EXPECT_TRUE(qv::is_notice_invocation(c.args));
    }
}

TEST(NoticeRequest, FlagWithoutMessageIsAnError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"quorvelle", "--notice"},
          {"quorvelle", "--confirmation"},
          // A notice flag without message is not rescued by a confirmation with one.
          {"quorvelle", "--confirmation", "x", "--notice"}}) {
        auto request = notice_request(args);
        ASSERT_FALSE(request);
        // The same error text is expected for each flag left without a message.
        EXPECT_EQ(request.error().display(), "a message window needs its message");
    }
    // A look-alike flag such as --notices must not count as a notice invocation.
    EXPECT_FALSE(qv::is_notice_invocation(std::vector<std::string>{"quorvelle", "--capture", "--notices"}));
}

TEST(NoticeWindowSize, MarginsAndLimits) {
    struct Case {
        double w, h;
        std::uint32_t width, height;
    };
    // The cases show a margin of 24 in width and 16 in height, with a fractional sum rounded up.
    // 40.2 + 24 = 64.2 gives 65, and 34.5 + 16 = 50.5 gives 51. The widest accepted message is
    // 536'870'887, which gives exactly 536'870'911.
    const Case fits[] = {
        {40.2, 17.0, 65, 33},
        {0, 0, 24, 16},  // an empty message still gets a small panel
        {100, 34.5, 124, 51},
        {536'870'887, 1, 536'870'911, 17},
    };
    for (const Case& c : fits) {
        auto size = notice_window_size(c.w, c.h);
        ASSERT_TRUE(size) << c.w << "x" << c.h;
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One past the widest accepted width is refused, as are overflowing, infinite, NaN and
    // negative sizes, all with the same message.
    for (auto [w, h] : {std::pair{536'870'888.0, 1.0}, std::pair{1e300, 1.0}, std::pair{inf, 1.0}, std::pair{nan, 10.0},
                        std::pair{10.0, nan}, std::pair{-100.0, 10.0}}) {
        auto size = notice_window_size(w, h);
        ASSERT_FALSE(size) << w << "x" << h;
        EXPECT_EQ(size.error().display(), "message too large");
    }
}

}  // namespace
