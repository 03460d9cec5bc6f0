/*
 * Checks that a method call crosses the test's session bus. One connection exports an Echo method
 * and runs its event loop on a thread of its own. A second connection calls Echo through a proxy,
 * and the reply must be the argument with a prefix added.
 */
#include <string>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "support/environment.h"

namespace {

TEST(DbusEnvironment, MethodCallCrossesThePrivateBus) {
    const std::string address = qv::test::required_env("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.empty());
    // Never the user's real bus: the harness hands out a socket in its own folder.
    ASSERT_NE(address.find("quorvelle-env"), std::string::npos) << address;

    const char* service = "org.quorvelle.Smoke";
    const char* interface = "org.quorvelle.Smoke";
    auto server = sdbus::createSessionBusConnection(service);
    auto object = sdbus::createObject(*server, "/org/quorvelle/Smoke");
    object->registerMethod("Echo").onInterface(interface).implementedAs([](const std::string& text) {
        return "echo: " + text;
    });
    object->finishRegistration();
    server->enterEventLoopAsync();

    auto client = sdbus::createSessionBusConnection();
    auto proxy = sdbus::createProxy(*client, service, "/org/quorvelle/Smoke");
    std::string reply;
    // This blocks until the reply arrives, which relies on the server loop started above.
    // leaveEventLoop then stops that thread before the connections are destroyed.
    proxy->callMethod("Echo").onInterface(interface).withArguments(std::string("hello")).storeResultsTo(reply);
    EXPECT_EQ(reply, "echo: hello");
    server->leaveEventLoop();
}

}  // namespace
