#pragma once

#include <cstdint>
#include <functional>

#include "core/bgra_image.h"
#include "core/error.h"
#include "core/png/png_decoder.h"
#include "linux/portal/portal_request.h"

namespace qv {

// The picture the portal's answer names, read from its PNG, which is then deleted. A
// cancel gives Error::cancelled(), a refusal a visible error in the interface language.
// `size_known` is told the capture's size once the portal's file is open, before it is
// decoded; `memory` is the decode's.
Result<BgraImage> take_portal_screenshot(Result<PortalResponse> response,
                                         const std::function<void(std::uint32_t, std::uint32_t)>& size_known = {},
                                         PngDecodeMemory memory = {});

// A screenshot of the whole desktop through the portal: request_portal_screenshot, then
// take_portal_screenshot.
Result<BgraImage> portal_screenshot(const std::function<void(std::uint32_t, std::uint32_t)>& size_known = {});

}  // namespace qv
