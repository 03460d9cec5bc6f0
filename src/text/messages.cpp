/*
 * Looks messages up in the generated table, stored language by language, and fills in their
 * placeholders. Each lookup checks the id, and message_text also checks the language, before
 * indexing. format_message fetches the stored text and hands it to substitute_placeholders, which
 * copies the literal runs and replaces each brace pair in turn.
 */
#include "text/messages.h"

#include <ostream>

#include "text/message_table.h"

namespace qv {
namespace {

std::size_t row(MessageId id) { return static_cast<std::size_t>(id); }

}  // namespace

std::string_view message_text(Language language, MessageId id) {
    std::size_t l = static_cast<std::size_t>(language);
    // Row 0 is the English block, so an unknown language falls back to English.
    if (l >= language_count) l = 0;
    if (row(id) >= message_count) return {};
    return message_table::texts[l * message_count + row(id)];
}

std::string format_message(Language language, MessageId id, std::span<const MessageArg> args) {
    return substitute_placeholders(message_text(language, id), args);
}

std::string substitute_placeholders(std::string_view text, std::span<const MessageArg> args) {
    std::string_view rest = text;
    std::string out;
    out.reserve(rest.size());
    while (true) {
        const std::size_t open = rest.find('{');
        if (open == std::string_view::npos) break;
        // The close brace is searched for after the open one, so "{a{b}" gives the name "a{b".
        const std::size_t close = rest.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out += rest.substr(0, open);
        const std::string_view name = rest.substr(open + 1, close - open - 1);
        for (const MessageArg& arg : args) {
            if (arg.name == name) {
                out += arg.value;
                break;
            }
        }
        // Scanning resumes after the close brace, never inside the value just appended.
        rest.remove_prefix(close + 1);
    }
    out += rest;
    return out;
}

std::string_view message_key(MessageId id) {
    if (row(id) >= message_count) return {};
    return message_table::keys[row(id)];
}

std::span<const std::string_view> message_placeholders(MessageId id) {
    if (row(id) >= message_count) return {};
    return message_table::placeholders[row(id)];
}

std::ostream& operator<<(std::ostream& out, MessageId id) { return out << message_key(id); }

}  // namespace qv
