#include "linux/portal/parse_portal_response.h"

#include <sdbus-c++/Error.h>

namespace qv {

Error dbus_error(const sdbus::Error& error) {
    if (error.getMessage().empty()) return Error::plain(error.getName());
    return Error::plain(error.getName() + ": " + error.getMessage());
}

Result<PortalResponse> parse_portal_response(sdbus::Message& message) {
    PortalResponse response;
    try {
        message >> response.code;
        message >> response.results;
        // A body that ends early reads as a failed message rather than an error.
        if (!message) return fail("the Response body is not ua{sv}");
        // The library reads what it is asked for and ignores what follows.
        std::string type, contents;
        message.peekType(type, contents);
        if (!type.empty() && type.front() != '\0') return fail("unexpected Response arguments");
    } catch (const sdbus::Error& error) {
        return fail(dbus_error(error));
    }
    return response;
}

}  // namespace qv
