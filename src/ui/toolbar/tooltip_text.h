#pragma once

#include <cstdint>
#include <string>

#include "core/language.h"
#include "text/message_id.h"
#include "ui/toolbar/action.h"

namespace qv {

// A key's name as a tooltip shows it: letters and digits as themselves, modifier and
// special keys from the message table, F1 to F24, other codes as "0x" and two hex digits.
std::string key_name(Language language, std::uint32_t key);

// The tooltip of a toolbar button: its label with the button's shortcuts, in `language`.
std::string toolbar_tooltip_text(Language language, const Action& action, MessageId label);
// The same in the current interface language.
std::string toolbar_tooltip_text(const Action& action, MessageId label);

}  // namespace qv
