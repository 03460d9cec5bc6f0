#pragma once

#include <functional>

#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/x11/x11_selection_window.h"

namespace qv {

// Owns CLIPBOARD with `content` until another client takes it (see ClipboardClient::serve).
Status serve_x11_selection(X11SelectionWindow& window, const ClipboardContent& content,
                           const std::function<void()>& on_owned, const ServeOptions& options);

}  // namespace qv
