#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"
#include "linux/clipboard/clipboard_client.h"

namespace qv {

using OpenClipboardClient = std::function<Result<std::unique_ptr<ClipboardClient>>()>;

// Puts one payload on the clipboard with a client from `open_client` and serves it until
// another program takes the clipboard. The client is opened before the payload's kind
// is looked at, so a payload never masks a missing clipboard service. The payload's
// pixel bytes are reused in place for the image. `on_owned` runs once the clipboard is
// ours.
Status serve_clipboard_payload(std::vector<std::uint8_t> payload, const OpenClipboardClient& open_client,
                               const std::function<void()>& on_owned);

// Reads a payload from `fd` to its end. Memory grows with what was read, never with what
// a payload's header announces.
Result<std::vector<std::uint8_t>> read_clipboard_payload(int fd);

// The "--serve-clipboard" role: reads the payload from standard input to its end, serves
// it, and tells the process that started it (through the descriptor named in
// QUORVELLE_CLIPBOARD_REPORT_FD, when there is one) whether it took the clipboard.
Status run_clipboard_helper();

}  // namespace qv
