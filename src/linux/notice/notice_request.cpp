/*
 * Parses a message window's command line and sizes its window from measured text. notice_request
 * takes the argument after the first flag it checks that is present, with a display time of six
 * seconds for a notice and two for a confirmation. notice_window_size pads both text dimensions
 * and refuses sizes outside its range.
 */
#include "linux/notice/notice_request.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr std::string_view notice_flag = "--notice";
constexpr std::string_view confirmation_flag = "--confirmation";

// A doubled margin plus the text, rounded up and clamped into 32 bits; NaN counts as 0.
std::uint32_t padded_dimension(double text, double margin) {
    // Example: text 100.2 with margin 24 gives ceil(124.2) = 125.
    double value = std::ceil(text + margin);
    // The negated test catches NaN as well as zero and negative values.
    if (!(value > 0)) return 0;
    // The clamp comes before the cast because converting a double beyond the uint32 range is
    // undefined.
    return static_cast<std::uint32_t>(std::min(value, 4294967295.0));
}

}  // namespace

bool is_notice_invocation(std::span<const std::string> args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == notice_flag || a == confirmation_flag; });
}

Result<NoticeRequest> notice_request(std::span<const std::string> args) {
    struct Flag {
        std::string_view name;
        std::chrono::milliseconds time;
    };
    // "--notice" is checked first, so when both flags are present the notice wins.
    for (Flag flag : {Flag{notice_flag, std::chrono::seconds(6)}, Flag{confirmation_flag, std::chrono::seconds(2)}}) {
        auto found = std::find(args.begin(), args.end(), flag.name);
        if (found == args.end()) continue;
        // A flag in last position is an error at once; the other flag is not tried.
        if (std::next(found) == args.end()) return fail("a message window needs its message");
        return NoticeRequest{*std::next(found), flag.time};
    }
    return fail("a message window needs its message");
}

Result<NoticeSize> notice_window_size(double text_width, double text_height) {
    NoticeSize size{padded_dimension(text_width, 24), padded_dimension(text_height, 16)};
    // A zero comes only from NaN or a sum that is not positive, for example a text width of -30
    // giving ceil(-6), which becomes 0.
    if (size.width == 0 || size.height == 0 || size.width > 536'870'911) return fail("message too large");
    return size;
}

}  // namespace qv
