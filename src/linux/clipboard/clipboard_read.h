#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "linux/clipboard/clipboard_client.h"

namespace qv {

// The clipboard's text as UTF-8: its UTF8_STRING (or text/plain;charset=utf-8) form, else
// its Latin-1 STRING form converted. Nothing when the clipboard is empty or holds no
// text; an error when the read has not ended by the deadline or the text is not valid
// UTF-8.
Result<std::optional<std::string>> read_clipboard_text(ClipboardClient& client, const ReadDeadline& deadline);
Result<std::optional<std::string>> read_clipboard_text(ClipboardClient& client,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The clipboard's image in its PNG form ("image/png"), undecoded. Fails with "the
// clipboard holds no image" when it has none.
Result<std::vector<std::uint8_t>> read_clipboard_png(ClipboardClient& client,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace qv
