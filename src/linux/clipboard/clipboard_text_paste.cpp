#include "linux/clipboard/clipboard_text_paste.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <system_error>

#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"

namespace qv {

ClipboardTextPaste::ClipboardTextPaste(std::chrono::milliseconds deadline) {
    const std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + deadline;
    auto promise = std::make_shared<std::promise<Outcome>>();
    outcome_ = promise->get_future();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        promise->set_value(fail(Error::from_errno("pipe")));
        return;
    }
    cancel_read_ = fds[0];
    cancel_write_ = fds[1];
    // Closing the write end wakes the read, which then gives up.
    try {
        reader_ = std::thread([promise, until, cancel = cancel_read_] {
            auto client = open_clipboard_client();
            if (!client) return promise->set_value(fail(client.error()));
            promise->set_value(read_clipboard_text(**client, ReadDeadline{until, cancel}));
        });
    } catch (const std::system_error& error) {
        promise->set_value(fail(Error::system(error.code().value(), "starting the clipboard reader")));
    }
}

ClipboardTextPaste::~ClipboardTextPaste() {
    if (cancel_write_ >= 0) ::close(cancel_write_);
    if (reader_.joinable()) reader_.join();
    if (cancel_read_ >= 0) ::close(cancel_read_);
}

std::optional<ClipboardTextPaste::Outcome> ClipboardTextPaste::take() {
    if (!outcome_.valid() || outcome_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    return outcome_.get();
}

}  // namespace qv
