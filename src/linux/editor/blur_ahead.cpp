#include "linux/editor/blur_ahead.h"

#include <exception>
#include <system_error>

#include "core/blur/blur_region.h"

namespace qv {

void BlurAhead::start(std::uint32_t width, std::uint32_t height) {
    if (thread_.joinable()) return;
    try {
        thread_ = std::thread([width, height] {
            try {
                (void)prepare_blur(width, height);
            } catch (const std::exception&) {
                // Only a warm-up: the first blur makes what is missing and reports its own faults.
            }
        });
    } catch (const std::system_error&) {
        // Without a thread the first blur prepares for itself, as it would have anyway.
    }
}

BlurAhead::~BlurAhead() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace qv
