/*
 * Turns a portal answer into a picture: a failed request passes its error through, code 1 becomes
 * a cancel, any other nonzero code a refusal message, and a success has its URI turned into a path
 * whose PNG is read and deleted.
 */
#include "linux/portal/portal_screenshot.h"

#include <string>
#include <utility>

#include "linux/portal/portal_file.h"
#include "text/current_language.h"
#include "text/messages.h"

namespace qv {

Result<BgraImage> take_portal_screenshot(Result<PortalResponse> response,
                                         const std::function<void(std::uint32_t, std::uint32_t)>& size_known,
                                         PngDecodeMemory memory) {
    if (!response) return fail(response.error());
    if (response->code == 1) return fail(Error::cancelled());
    if (response->code != 0)
        return fail(Error::visible(std::string(message_text(current_language(), MessageId::ErrorScreenshotRefused))));
    Result<std::string> path = portal_answer_file(*response);
    if (!path) return fail(path.error());
    return take_portal_file(*path, size_known, std::move(memory));
}

Result<BgraImage> portal_screenshot(const std::function<void(std::uint32_t, std::uint32_t)>& size_known) {
    // Waits on the calling thread for the portal, with the decoder's default memory.
    return take_portal_screenshot(request_portal_screenshot(), size_known);
}

}  // namespace qv
