#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// True when the arguments start one of the helper roles, which never open a message
// window of their own: an argument equal to "--notice", "--confirmation" or
// "--serve-clipboard", or one beginning with "--linux-" (the program path included).
bool is_helper_invocation(std::span<const std::string> args);

// What the entry does with an error that ended the program's mode.
struct EntryReport {
    std::optional<std::string> notice;  // text of the message window, when one is shown
    std::string stderr_line;            // always written, ends with a line feed
};

// `unexpected_message` turns an error's display text into the "something went wrong"
// message of the current interface language.
EntryReport plan_entry_report(const Error& error, std::span<const std::string> args,
                              const std::function<std::string(std::string_view detail)>& unexpected_message);

}  // namespace qv
