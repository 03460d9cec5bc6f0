#pragma once

#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/x11/x11_selection_window.h"

namespace qv {

// Reads CLIPBOARD in the first of `formats` its owner gives (see ClipboardClient::read).
Result<std::optional<ClipboardData>> read_x11_selection(X11SelectionWindow& window,
                                                        std::span<const std::string_view> formats,
                                                        const ReadDeadline& deadline, std::size_t max_bytes);

}  // namespace qv
