#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// The handle token of this process's screenshot requests: "quorvelle_" and the process id.
std::string portal_handle_token(long process_id);

// Where the portal publishes the request of the connection `unique_name` (":1.42") made
// with `token`: /org/freedesktop/portal/desktop/request/1_42/<token>.
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// Asks the desktop portal for a non-interactive screenshot of the whole desktop over a
// connection of its own, waits without a time limit for the answer, reads the PNG the
// portal wrote and deletes it. Only an answer sent by the connection that returned the
// request is taken: the bus delivers a signal addressed to this connection whatever its
// match rule names, so any other client could otherwise send one. The portal leaving the
// bus ends the wait with "the screenshot portal closed".
// `size_known` is told the capture's size once the portal's file is open, before it is
// decoded.
Result<BgraImage> portal_screenshot(const std::function<void(std::uint32_t, std::uint32_t)>& size_known = {});

}  // namespace qv
