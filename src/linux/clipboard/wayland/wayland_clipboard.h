#pragma once

#include <memory>

#include "core/error.h"
#include "linux/clipboard/clipboard_client.h"

namespace qv {

// The regular selection of the Wayland compositor named by WAYLAND_DISPLAY, through its
// data-control clipboard manager (zwlr_data_control_manager_v1), which lets a client
// without a window own and read the clipboard.
Result<std::unique_ptr<ClipboardClient>> open_wayland_clipboard();

}  // namespace qv
