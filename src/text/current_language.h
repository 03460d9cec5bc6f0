#pragma once

#include "core/language.h"

namespace qv {

// The interface language of this process, English until set. The tray thread reads it
// while the resident's main thread may change it; a reader sees the old or the new one.
Language current_language();
void set_current_language(Language language);

}  // namespace qv
