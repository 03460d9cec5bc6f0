/*
 * Owns and reads the Wayland clipboard through the data-control protocol. connect binds the seat
 * and the manager from the registry and creates the device, whose callbacks keep offers_ and
 * selection_ current. serve sets a new data source as the selection and confirms it with a round
 * trip. It then runs one poll loop over the display socket and a non-blocking pipe per reader,
 * writing pieces of the content until the compositor cancels the source. read takes the first
 * wanted format the current offer lists and drains a pipe from its owner under a deadline and a
 * size limit.
 */
#include "linux/clipboard/wayland/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fmt/format.h>
#include <wayland-client.h>

#include "linux/virtual_pointer/wayland_connection.h"
#include "wayland/wlr-data-control-unstable-v1-client-protocol.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// A piece written per wake-up: large enough to move a screenshot quickly, small enough
// that one reader cannot keep the others waiting.
constexpr std::size_t write_piece_bytes = 1 << 20;

// Turns an optional deadline into a poll timeout: none gives -1 (no limit), a past deadline gives
// 0, and the rest is rounded up so poll does not wake just short of it, e.g. 2.3 ms left gives 3.
// Waits are capped at 60 s, so callers loop until the real deadline.
int timeout_until(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

class WaylandClipboard final : public ClipboardClient {
public:
    // Offers go first and the display is disconnected last, since every proxy here belongs to that
    // connection.
    ~WaylandClipboard() override {
        for (auto& [offer, mimes] : offers_) zwlr_data_control_offer_v1_destroy(offer);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    Status connect() {
        // Our own lookup: the client library's prints its complaints on our terminal.
        Result<wl_display*> display = connect_wayland_display();
        if (!display) {
            const char* name = std::getenv("WAYLAND_DISPLAY");
            // The message falls back to wayland-0 when WAYLAND_DISPLAY is unset.
            return fail(fmt::format("cannot connect to the Wayland display \"{}\"", name ? name : "wayland-0"));
        }
        display_ = *display;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        // This first round trip delivers the globals, so manager_ and seat_ are only known after
        // it returns.
        if (wl_display_roundtrip(display_) < 0) return fail(connection_error());
        if (manager_ == nullptr) return fail("the Wayland compositor offers no data-control clipboard");
        if (seat_ == nullptr) return fail("the Wayland compositor has no seat");
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
        zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
        // The device announces the current selection right away.
        if (wl_display_roundtrip(display_) < 0) return fail(connection_error());
        return {};
    }

    Status serve(const ClipboardContent& content, const std::function<void()>& on_owned,
                 const ServeOptions& options) override {
        // on_send and write_ready read content_ and options_ while serving; both are cleared again
        // before serve returns.
        content_ = &content;
        options_ = options;
        // Reset so that a cancellation left from an earlier serve does not end this one at once.
        cancelled_ = false;
        source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
        zwlr_data_control_source_v1_add_listener(source_, &source_listener, this);
        // Every format is offered before set_selection, so readers see the full list with the new
        // selection.
        for (const std::string& format : content.formats) zwlr_data_control_source_v1_offer(source_, format.c_str());
        zwlr_data_control_device_v1_set_selection(device_, source_);
        Status status = [&]() -> Status {
            // The round trip shows whether the compositor accepted the source: a cancel or finish
            // delivered during it is a failure, and only otherwise is on_owned called.
            if (wl_display_roundtrip(display_) < 0) return fail(connection_error());
            if (finished_) return fail("the Wayland clipboard device was withdrawn");
            if (cancelled_) return fail("the Wayland compositor did not give us the clipboard");
            on_owned();
            return serve_until_replaced();
        }();
        // Runs whatever the outcome: open pipes are closed so readers see end of file, the source
        // is destroyed, and the flush sends that request at once.
        for (const Writer& writer : writers_) ::close(writer.fd);
        writers_.clear();
        zwlr_data_control_source_v1_destroy(source_);
        source_ = nullptr;
        content_ = nullptr;
        wl_display_flush(display_);
        return status;
    }

    Result<std::optional<ClipboardData>> read(std::span<const std::string_view> formats, const ReadDeadline& deadline,
                                              std::size_t max_bytes) override {
        // A round trip first, so selection_ is the clipboard as it is now and not as of the last
        // dispatch.
        if (wl_display_roundtrip(display_) < 0) return fail(connection_error());
        // An empty clipboard or no shared format is not an error: the result is an empty optional.
        if (selection_ == nullptr) return std::optional<ClipboardData>();
        const std::vector<std::string>& offered = offers_[selection_];
        std::optional<std::size_t> chosen;
        // The caller's order decides: the first entry of formats that the offer lists wins and its
        // index goes into ClipboardData, e.g. formats {png, bmp} against an offer {bmp, png}
        // chooses index 0.
        for (std::size_t i = 0; i < formats.size() && !chosen; ++i) {
            if (std::find(offered.begin(), offered.end(), formats[i]) != offered.end()) chosen = i;
        }
        if (!chosen) return std::optional<ClipboardData>();

        int fds[2];
        // O_CLOEXEC keeps the pipe out of child processes, which would otherwise hold the write
        // end open.
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::from_errno("pipe"));
        const std::string mime(formats[*chosen]);
        zwlr_data_control_offer_v1_receive(selection_, mime.c_str(), fds[1]);
        // Our write end is closed right after the request is sent, so the pipe reaches end of file
        // once the owner closes its copy; kept open, read_until_end would run to the deadline.
        const int flushed = wl_display_flush(display_);
        ::close(fds[1]);
        if (flushed < 0) {
            ::close(fds[0]);
            return fail(connection_error());
        }
        auto bytes = read_until_end(fds[0], deadline, max_bytes);
        ::close(fds[0]);
        if (!bytes) return fail(bytes.error());
        return std::optional<ClipboardData>(ClipboardData{*chosen, std::move(*bytes)});
    }

private:
    // One reader's pipe: offset counts the content bytes already written, and deadline is when the
    // reader is dropped unless a write makes progress, which moves it stall_timeout ahead.
    struct Writer {
        int fd;
        std::size_t offset;
        Clock::time_point deadline;
    };

    // Carries the error code the library recorded for a broken connection when there is one, and a
    // plain message otherwise.
    Error connection_error() const {
        const int code = display_ ? wl_display_get_error(display_) : 0;
        return code != 0 ? Error::system(code, "the Wayland connection failed")
                         : Error::plain("the Wayland connection failed");
    }

    // Returns success once the compositor has cancelled the source and every reader is done. Each
    // turn follows the library's reading order: prepare, flush, poll, then read or cancel the
    // read, then dispatch.
    Status serve_until_replaced() {
        const int display_fd = wl_display_get_fd(display_);
        std::vector<pollfd> fds;
        while ((!cancelled_ || !writers_.empty()) && !finished_) {
            // prepare_read refuses while events are queued, so those are dispatched first.
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) return fail(connection_error());
            }
            // EAGAIN means the socket is full; the rest goes out on a later turn.
            if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display_);
                return fail(connection_error());
            }
            // fds[0] is the display and fds[i + 1] belongs to writers_[i], which write_ready
            // relies on.
            fds.assign(1, pollfd{display_fd, POLLIN, 0});
            std::optional<Clock::time_point> deadline;
            for (const Writer& writer : writers_) {
                fds.push_back(pollfd{writer.fd, POLLOUT, 0});
                // The poll wakes at the earliest stall deadline, so a silent reader is dropped on
                // time.
                deadline = deadline ? std::min(*deadline, writer.deadline) : writer.deadline;
            }
            if (::poll(fds.data(), fds.size(), timeout_until(deadline)) < 0 && errno != EINTR) {
                wl_display_cancel_read(display_);
                return fail(Error::from_errno("poll"));
            }
            // POLLERR and POLLHUP go to read_events as well, which then reports the broken
            // connection.
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
                if (wl_display_read_events(display_) < 0) return fail(connection_error());
            } else {
                wl_display_cancel_read(display_);
            }
            // Writers first: dispatching may append new ones, which the poll did not cover.
            write_ready(std::span(fds).subspan(1));
            if (wl_display_dispatch_pending(display_) < 0) return fail(connection_error());
        }
        // A finish after a cancellation counts as replaced; only a finish without one is an error.
        if (finished_ && !cancelled_) return fail("the Wayland clipboard device was withdrawn");
        return {};
    }

    // `ready` holds the poll results of the first writers, in order.
    void write_ready(std::span<const pollfd> ready) {
        const auto now = Clock::now();
        const std::span<const std::uint8_t> bytes = content_->bytes;
        std::vector<Writer> still;
        // Writers past the end of ready were added by dispatch after the poll: here they are only
        // checked against their deadline and are written on a later turn. Each ready writer gets
        // at most one piece per turn.
        for (std::size_t i = 0; i < writers_.size(); ++i) {
            Writer writer = writers_[i];
            bool done = false;
            if (i < ready.size() && ready[i].revents != 0) {
                // n is 0 only for empty content, since a writer is closed as soon as its offset
                // reaches the end; larger content goes out in turns, e.g. 2.5 MiB as 1, 1 and 0.5
                // MiB.
                const std::size_t n = std::min(write_piece_bytes, bytes.size() - writer.offset);
                const ssize_t written = n == 0 ? 0 : ::write(writer.fd, bytes.data() + writer.offset, n);
                if (written > 0) {
                    writer.offset += static_cast<std::size_t>(written);
                    writer.deadline = now + options_.stall_timeout;
                }
                // A failure other than a full pipe means the reader went away (EPIPE,
                // with SIGPIPE ignored) or its end broke.
                done = writer.offset == bytes.size() || (written < 0 && errno != EAGAIN && errno != EINTR);
            }
            // A writer whose deadline passed without progress is closed, which its reader sees as
            // end of file.
            if (done || writer.deadline <= now) {
                ::close(writer.fd);
            } else {
                still.push_back(writer);
            }
        }
        writers_ = std::move(still);
    }

    // Reads fd to end of file, failing on a signal through cancel_fd, on the deadline, or on more
    // than max_bytes.
    Result<std::vector<std::uint8_t>> read_until_end(int fd, const ReadDeadline& deadline, std::size_t max_bytes) {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[65536];
        for (;;) {
            // cancel_fd is polled only when it is non-negative; once readable it cancels the read
            // even if data is waiting.
            pollfd p[2] = {{fd, POLLIN, 0}, {deadline.cancel_fd, POLLIN, 0}};
            const int ready = ::poll(p, deadline.cancel_fd >= 0 ? 2 : 1, timeout_until(deadline.at));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return fail(Error::from_errno("poll"));
            }
            if (deadline.cancel_fd >= 0 && p[1].revents != 0) return fail(Error::cancelled());
            if (ready == 0) {
                // A timeout before the deadline comes from the 60 s cap in timeout_until, so the
                // wait resumes.
                if (Clock::now() < deadline.at) continue;
                return fail("the clipboard's owner did not finish in time");
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return fail(Error::from_errno("reading the clipboard"));
            }
            if (n == 0) return bytes;
            // Compared against the room left so the sum cannot overflow: with max_bytes 10 and 8
            // bytes held, a read of 3 fails.
            if (static_cast<std::size_t>(n) > max_bytes - bytes.size())
                return fail(fmt::format("the clipboard holds more than {} bytes", max_bytes));
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }

    // Protocol callbacks.
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
        auto* self = static_cast<WaylandClipboard*>(data);
        const std::string_view iface(interface);
        // Only the first seat and the first manager are bound, both at version 1.
        if (iface == wl_seat_interface.name && self->seat_ == nullptr) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (iface == zwlr_data_control_manager_v1_interface.name && self->manager_ == nullptr) {
            (void)version;
            self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        }
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

    static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<WaylandClipboard*>(data);
        // Creates an empty entry, so an offer that names no formats is still tracked and destroyed
        // later.
        self->offers_[offer];
        zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, self);
    }
    static void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<WaylandClipboard*>(data);
        // Offers announced before this one are stale now.
        for (auto it = self->offers_.begin(); it != self->offers_.end();) {
            // A null offer means the clipboard is empty: no entry matches it, so every offer is
            // destroyed and selection_ becomes null.
            if (it->first == offer) {
                ++it;
                continue;
            }
            zwlr_data_control_offer_v1_destroy(it->first);
            it = self->offers_.erase(it);
        }
        self->selection_ = offer;
    }
    static void on_finished(void* data, zwlr_data_control_device_v1*) {
        // Set when the compositor withdraws the device; serving stops on it.
        static_cast<WaylandClipboard*>(data)->finished_ = true;
    }
    static void on_primary_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

    static void on_offer(void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
        static_cast<WaylandClipboard*>(data)->offers_[offer].emplace_back(mime);
    }

    static void on_send(void* data, zwlr_data_control_source_v1*, const char* mime, std::int32_t fd) {
        auto* self = static_cast<WaylandClipboard*>(data);
        const auto& formats = self->content_->formats;
        // A format that was not offered is answered by closing the pipe at once.
        if (std::find(formats.begin(), formats.end(), mime) == formats.end()) {
            ::close(fd);
            return;
        }
        // Non-blocking, so a reader that stops reading holds up nobody.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            ::close(fd);
            return;
        }
        // Writing starts on a later loop turn, once poll reports the pipe writable.
        self->writers_.push_back(Writer{fd, 0, Clock::now() + self->options_.stall_timeout});
    }
    static void on_cancelled(void* data, zwlr_data_control_source_v1*) {
        // The compositor cancels the source when another client sets the selection; the serve loop
        // then finishes its writers and returns.
        static_cast<WaylandClipboard*>(data)->cancelled_ = true;
    }

    // Each table lists its handlers in the event order of its interface, so that order must be
    // kept.
    static constexpr wl_registry_listener registry_listener = {on_global, on_global_remove};
    static constexpr zwlr_data_control_device_v1_listener device_listener = {on_data_offer, on_selection, on_finished,
                                                                             on_primary_selection};
    static constexpr zwlr_data_control_offer_v1_listener offer_listener = {on_offer};
    static constexpr zwlr_data_control_source_v1_listener source_listener = {on_send, on_cancelled};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_source_v1* source_ = nullptr;
    // Every live offer with the formats it announced; on_selection destroys all but the current
    // one.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    bool finished_ = false;
    bool cancelled_ = false;
    const ClipboardContent* content_ = nullptr;
    ServeOptions options_;
    std::vector<Writer> writers_;
};

}  // namespace

// A client is returned only with its connection, seat, manager and device ready; on failure the
// partial client is dropped and its destructor releases what was made.
Result<std::unique_ptr<ClipboardClient>> open_wayland_clipboard() {
    auto client = std::make_unique<WaylandClipboard>();
    if (Status connected = client->connect(); !connected) return fail(connected.error());
    return std::unique_ptr<ClipboardClient>(std::move(client));
}

}  // namespace qv
