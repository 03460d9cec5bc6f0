#pragma once

#include <memory>

#include "core/error.h"
#include "linux/clipboard/clipboard_client.h"

namespace qv {

// The CLIPBOARD selection of the X server named by DISPLAY, over a connection and a
// hidden window of its own.
Result<std::unique_ptr<ClipboardClient>> open_x11_clipboard();

}  // namespace qv
