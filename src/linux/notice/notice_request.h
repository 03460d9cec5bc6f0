#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace qv {

// What a message window shows and for how long.
struct NoticeRequest {
    std::string message;
    std::chrono::milliseconds display_time{0};
};

// True when an argument asks for a message window ("--notice" or "--confirmation").
bool is_notice_invocation(std::span<const std::string> args);

// "--notice" wins over "--confirmation" wherever they stand; the message is the argument
// right after the first occurrence of the flag. The program path (element 0) counts too.
Result<NoticeRequest> notice_request(std::span<const std::string> args);

struct NoticeSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The window around a text of the measured size: 12 pixels of margin left and right,
// 8 above and below, rounded up; "message too large" when it cannot be a window.
Result<NoticeSize> notice_window_size(double text_width, double text_height);

}  // namespace qv
