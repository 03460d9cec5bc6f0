#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <sdbus-c++/Message.h>
#include <sdbus-c++/Types.h>

#include "core/error.h"

namespace qv {

// The body of a portal Request's Response signal.
struct PortalResponse {
    std::uint32_t code = 0;  // 0 success, 1 cancelled by the user, others refused
    std::map<std::string, sdbus::Variant> results;
};

// Reads a Response body of exactly the signature ua{sv}; anything else gives the D-Bus
// library's decoding error (or "unexpected Response arguments" for trailing values).
Result<PortalResponse> parse_portal_response(sdbus::Message& message);

// The text of a D-Bus library error: its name and its message.
Error dbus_error(const sdbus::Error& error);

}  // namespace qv
