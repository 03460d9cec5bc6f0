/*
 * Runs one clipboard text read on a thread of its own and hands its outcome to a polling caller. A
 * pipe made at construction is the read's cancel descriptor: the destructor closes the write end
 * so a read still waiting gives up, and closes the read end only after the thread is gone.
 */
#include "linux/clipboard/clipboard_text_paste.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"

namespace qv {

ClipboardTextPaste::ClipboardTextPaste(std::chrono::milliseconds deadline) {
    // The deadline is fixed here, so time before the thread starts counts against it.
    const std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + deadline;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failed_to_start_ = Error::from_errno("pipe");
        return;
    }
    cancel_read_ = fds[0];
    cancel_write_ = fds[1];
    // Closing the write end wakes the read, which then gives up.
    read_ = Ahead<std::optional<std::string>>([until, cancel = cancel_read_]() -> Outcome {
        auto client = open_clipboard_client();
        if (!client) return fail(client.error());
        return read_clipboard_text(**client, ReadDeadline{until, cancel});
    });
}

ClipboardTextPaste::~ClipboardTextPaste() {
    if (cancel_write_ >= 0) ::close(cancel_write_);
    // Joined before the read end it watches is closed.
    read_ = {};
    if (cancel_read_ >= 0) ::close(cancel_read_);
}

std::optional<ClipboardTextPaste::Outcome> ClipboardTextPaste::take() {
    // exchange clears the stored error, so it is reported on the first take only.
    if (failed_to_start_) return fail(*std::exchange(failed_to_start_, std::nullopt));
    if (!read_.pending() || read_.running()) return std::nullopt;
    return read_.take();
}

}  // namespace qv
