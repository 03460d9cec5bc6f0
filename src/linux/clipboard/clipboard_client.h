#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qv {

// One content put on the clipboard, offered under several names (X11 targets or MIME
// types: both backends use the same names). The bytes stay owned by the caller.
struct ClipboardContent {
    std::vector<std::string> formats;
    std::span<const std::uint8_t> bytes;
};

struct ServeOptions {
    // A transfer to one reader that makes no progress for this long is dropped, so a
    // reader that stops reading never holds the owner up.
    std::chrono::milliseconds stall_timeout{10'000};
};

// When a read gives up: at `at`, however steadily the owner keeps sending, or as soon as
// `cancel_fd` (when set) becomes readable or its other end is closed.
struct ReadDeadline {
    std::chrono::steady_clock::time_point at;
    int cancel_fd = -1;
};

struct ClipboardData {
    std::size_t format_index = 0;  // which of the asked formats came back
    std::vector<std::uint8_t> bytes;
};

// A connection to the session's clipboard service. Virtual because it is the seam
// between the X11 and the Wayland backend.
class ClipboardClient {
public:
    virtual ~ClipboardClient() = default;

    // Takes the clipboard with `content`, calls `on_owned` once the ownership is
    // confirmed, then serves every reader until another client takes the clipboard (and
    // transfers still running have ended), and returns. An error means the clipboard was
    // never taken or the connection failed.
    virtual Status serve(const ClipboardContent& content, const std::function<void()>& on_owned,
                         const ServeOptions& options = {}) = 0;

    // Reads the clipboard in the first of `formats` its owner offers (or, for an owner
    // that does not list its forms, the first one it agrees to convert to). Nothing
    // when the clipboard is empty or offers none of them; an error when the whole read
    // has not ended by the deadline, the owner sends more than `max_bytes`, or the
    // connection fails.
    virtual Result<std::optional<ClipboardData>> read(std::span<const std::string_view> formats,
                                                      const ReadDeadline& deadline, std::size_t max_bytes) = 0;
};

enum class ClipboardBackend : std::uint8_t { X11, Wayland };

// Which services to try, in order, for a session described by these environment
// variables (null when unset): an X11 session uses X11; a Wayland session uses its
// compositor's data-control clipboard and, when that fails and an X server (Xwayland)
// is reachable, X11.
std::vector<ClipboardBackend> clipboard_backend_order(const char* session_type, const char* wayland_display,
                                                      const char* display);

// Connects to the session's clipboard service, chosen from the environment.
Result<std::unique_ptr<ClipboardClient>> open_clipboard_client();

}  // namespace qv
