/*
 * Checks file_uri_to_path, which turns a file URI into a local path by percent-decoding, and the
 * portal request helpers. portal_handle_token builds a token from a number, and
 * portal_request_path builds the D-Bus object path under /org/freedesktop/portal/desktop/request
 * from the sender's unique name and that token.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "linux/portal/file_uri_to_path.h"
#include "linux/portal/portal_screenshot.h"

namespace {

TEST(FileUriToPath, DecodesLocalFileUrisAndRefusesTheRest) {
    using namespace std::string_literals;
    // An unset path means the URI is refused.
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///tmp/a.png", "/tmp/a.png"},
        {"file:///tmp/a%20b.png", "/tmp/a b.png"},
        {"file:///tmp/%2F.png", "/tmp//.png"},
        {"file:///tmp/x%4", "/tmp/x%4"},
        {"file:///tmp/x%", "/tmp/x%"},
        {"file:///tmp/%e4%C3.png", "/tmp/\xe4\xc3.png"},
        {"file:///tmp/a?b#c", "/tmp/a?b#c"},
        {"file://localhost/tmp/a.png", "/tmp/a.png"},
        {"file:///tmp/%zz.png", std::nullopt},
        {"file:///tmp/%4g.png", std::nullopt},
        {"FILE:///a.png", std::nullopt},
        {"http:///a.png", std::nullopt},
        {"file:/", std::nullopt},
        {"file://", std::nullopt},
        // Relative paths: resolved against whatever folder the program runs in.
        {"file://host/tmp/a.png", std::nullopt},
        {"file://localhost", std::nullopt},
        {"file://a.png", std::nullopt},
        // A NUL would end the path early, naming another file.
        {"file:///tmp/a.png%00.txt", std::nullopt},
        {"file:///tmp/a\0b"s, std::nullopt},
    };
    // Incomplete escapes such as %4 or a lone % stay as written, but non-hex digits refuse the
    // URI. ? and # stay part of the path. The scheme must be lowercase, and only an empty host or
    // localhost is accepted.
    for (const Case& c : cases) EXPECT_EQ(qv::file_uri_to_path(c.uri), c.path) << c.uri;
}

TEST(PortalRequest, PathFollowsTheUniqueNameAndTheToken) {
    EXPECT_EQ(qv::portal_handle_token(4242), "quorvelle_4242");
    EXPECT_EQ(qv::portal_request_path(":1.42", qv::portal_handle_token(4242)),
              "/org/freedesktop/portal/desktop/request/1_42/quorvelle_4242");
    // The leading colons of the unique name are dropped and its dots become underscores: ":1.42"
    // gives "1_42" and "::1.2.3" gives "1_2_3".
    EXPECT_EQ(qv::portal_request_path("::1.2.3", "t"), "/org/freedesktop/portal/desktop/request/1_2_3/t");
}

}  // namespace
