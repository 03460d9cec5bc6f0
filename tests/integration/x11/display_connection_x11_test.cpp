#include "linux/xcb/display_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"

namespace qv {
namespace {

// The capture and the editor connect to the X server side by side. libxcb looks for the
// authority file through a buffer that libXau keeps without a lock and makes anew whenever
// the home folder's name grows, so two connections made at once could free each other's
// buffer (the sanitizer build reports it). Each round lengthens the home folder's name,
// then connects from several threads at once.
TEST(DisplayConnectionX11, ConnectionsMadeAtOnceAreEachSound) {
    ASSERT_FALSE(test::required_env("DISPLAY").empty());
    test::ScopedEnv no_authority("XAUTHORITY", std::nullopt);
    std::string home = "/tmp/h";
    for (int round = 0; round < 60; ++round) {
        home += "/longer";
        test::ScopedEnv grown_home("HOME", home);
        std::vector<std::thread> threads;
        std::vector<char> connected(4, 0);
        for (std::size_t i = 0; i < connected.size(); ++i)
            threads.emplace_back([&connected, i] { connected[i] = DisplayConnection::open().has_value(); });
        for (std::thread& thread : threads) thread.join();
        for (char ok : connected) ASSERT_TRUE(ok) << "round " << round;
    }
}

}  // namespace
}  // namespace qv
