#pragma once

#include <span>
#include <string>

#include "core/error.h"

namespace qv {

// The message window role: shows the message of "--notice" (6 s) or "--confirmation"
// (2 s) in a small undecorated window that closes at the first key or button press, a
// close request or the end of its time.
Status run_notice_window(std::span<const std::string> args);

}  // namespace qv
