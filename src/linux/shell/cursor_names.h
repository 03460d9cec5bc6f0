#pragma once

#include <vector>

#include "linux/shell/shell.h"

namespace qv::shell {

// The names a cursor theme may give a shape, best first: its CSS name, then the names of
// the legacy cursor font for themes that lack the CSS ones.
std::vector<const char*> cursor_theme_names(NamedCursor cursor);

}  // namespace qv::shell
