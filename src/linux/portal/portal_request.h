#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/threads/ahead.h"
#include "linux/portal/parse_portal_response.h"

namespace qv {

// The handle token of this process's screenshot requests: "quorvelle_" and the process id.
std::string portal_handle_token(long process_id);

// Where the portal publishes the request of the connection `unique_name` (":1.42") made
// with `token`: /org/freedesktop/portal/desktop/request/1_42/<token>.
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// Asks the desktop portal for a non-interactive screenshot of the whole desktop over a
// connection of its own and waits without a time limit for its answer. Only an answer
// sent by the connection that returned the request is taken: the bus delivers a signal
// addressed to this connection whatever its match rule names, so any other client could
// otherwise send one. The portal leaving the bus ends the wait with "the screenshot
// portal closed".
Result<PortalResponse> request_portal_screenshot();

// The local path of the file a successful answer names.
Result<std::string> portal_answer_file(const PortalResponse& response);

// A screenshot request made on a thread of its own from the start, so that the rest of
// the program can load while the portal works. The answer is taken once; when it never
// is, the file the portal wrote is deleted, as a taken one is once read.
class PortalRequestAhead {
public:
    PortalRequestAhead();
    ~PortalRequestAhead();
    PortalRequestAhead(const PortalRequestAhead&) = delete;
    PortalRequestAhead& operator=(const PortalRequestAhead&) = delete;

    // Waits for the portal's answer.
    Result<PortalResponse> take();

private:
    // Set once the request is on its way: without a thread it is made only when taken.
    std::shared_ptr<std::atomic<bool>> requested_ = std::make_shared<std::atomic<bool>>(false);
    Ahead<PortalResponse> answer_;
};

}  // namespace qv
