#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/threads/ahead.h"

namespace qv {

// A paste of the clipboard's text read on a thread of its own, so that the caller's event
// loop goes on drawing and answering while another program takes its time to send. The
// caller polls `take`; nothing of the caller's state is touched by the thread.
class ClipboardTextPaste {
public:
    using Outcome = Result<std::optional<std::string>>;

    // Starts the read; it gives up when `deadline` has passed, whatever the owner still sends.
    explicit ClipboardTextPaste(std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Stops a read still running at once and waits for its thread.
    ~ClipboardTextPaste();
    ClipboardTextPaste(const ClipboardTextPaste&) = delete;
    ClipboardTextPaste& operator=(const ClipboardTextPaste&) = delete;

    // The read's outcome, once, when it has ended (as `read_clipboard_text` gives it, or the
    // error that kept the clipboard out of reach); nothing while it still runs.
    std::optional<Outcome> take();

private:
    int cancel_read_ = -1;
    int cancel_write_ = -1;
    std::optional<Error> failed_to_start_;
    Ahead<std::optional<std::string>> read_;
};

}  // namespace qv
