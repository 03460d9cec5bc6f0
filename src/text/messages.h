#pragma once

#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/language.h"
#include "text/message_id.h"

namespace qv {

// One value for a "{name}" placeholder of a message.
struct MessageArg {
    std::string_view name;
    std::string_view value;
};

// The stored text of a message, placeholders untouched; for texts that have none.
// A language or id outside the table (a caller's error) reads English or the empty text
// rather than memory outside the table.
std::string_view message_text(Language language, MessageId id);

// The message with each "{name}" replaced by the value of the first argument of that
// name; a placeholder with no argument disappears with its braces, a "{" with no later
// "}" stays as it is with the rest of the text, and values are inserted unscanned.
std::string format_message(Language language, MessageId id, std::span<const MessageArg> args);
inline std::string format_message(Language language, MessageId id, std::initializer_list<MessageArg> args = {}) {
    return format_message(language, id, std::span<const MessageArg>(args.begin(), args.size()));
}

// What format_message does to the stored text, for any text.
std::string substitute_placeholders(std::string_view text, std::span<const MessageArg> args);

// The dotted key, as "error.settings_unsaved"; also what a MessageId gives as text.
std::string_view message_key(MessageId id);

// The placeholder names the message's text uses in every language.
std::span<const std::string_view> message_placeholders(MessageId id);

std::ostream& operator<<(std::ostream& out, MessageId id);

}  // namespace qv

template <>
struct fmt::formatter<qv::MessageId> : fmt::formatter<std::string_view> {
    auto format(qv::MessageId id, format_context& context) const {
        return fmt::formatter<std::string_view>::format(qv::message_key(id), context);
    }
};
