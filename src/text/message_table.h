#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/language.h"
#include "text/message_id.h"

// The constant table compiled from the message files (see tools/message_table_generator.cpp).
// Only the lookups in messages.cpp read it; everyone else goes through text/messages.h.
namespace qv::message_table {

// The dotted key of each message, in MessageId order.
extern const std::array<std::string_view, message_count> keys;

// Language by language: the text of message m in language l is entry l * message_count + m.
extern const std::array<std::string_view, language_count * message_count> texts;

// The placeholder names of each message, in the order its English text first uses them.
extern const std::array<std::span<const std::string_view>, message_count> placeholders;

}  // namespace qv::message_table
