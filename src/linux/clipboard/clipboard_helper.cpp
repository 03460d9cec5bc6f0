#include "linux/clipboard/clipboard_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "linux/clipboard/clipboard_payload.h"
#include "linux/clipboard/clipboard_png.h"
#include "linux/clipboard/clipboard_writer.h"

namespace qv {
namespace {

// An image header says the final size up front, so a screenshot's buffer is reserved once
// instead of being copied at each doubling. Reserving only sets address space aside: the
// memory is touched, and so committed, only as bytes actually arrive, so a hostile header
// costs nothing. The hint is still capped.
constexpr std::size_t max_size_hint = 512u << 20;
constexpr std::size_t read_chunk = 1 << 16;

std::size_t payload_size_hint(std::span<const std::uint8_t> start) {
    if (start.size() < clipboard_image_header_size || start[0] != clipboard_payload_image) return 0;
    std::uint64_t width = 0, height = 0;
    for (int i = 3; i >= 0; --i) {
        width = width << 8 | start[1 + i];
        height = height << 8 | start[5 + i];
    }
    const std::uint64_t pixels = width * height;  // both below 2^32: no overflow
    if (pixels > (max_size_hint - clipboard_image_header_size) / 4) return 0;
    return clipboard_image_header_size + static_cast<std::size_t>(pixels) * 4;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_clipboard_payload(int fd) {
    std::vector<std::uint8_t> bytes;
    // Appending what each read returned never makes the vector longer than the input and
    // never clears memory that the input then overwrites.
    bool hinted = false;
    try {
        auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(read_chunk);
        for (;;) {
            const ssize_t n = ::read(fd, chunk.get(), read_chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(Error::from_errno("reading the clipboard payload"));
            }
            if (n == 0) break;
            const auto got = static_cast<std::size_t>(n);
            if (bytes.size() + got > bytes.capacity())
                bytes.reserve(std::max(bytes.capacity() * 2, bytes.size() + got));
            bytes.insert(bytes.end(), chunk.get(), chunk.get() + got);
            if (!hinted && bytes.size() >= clipboard_image_header_size) {
                hinted = true;
                if (std::size_t hint = payload_size_hint(bytes); hint > bytes.capacity()) bytes.reserve(hint);
            }
        }
    } catch (const std::exception&) {
        return fail("not enough memory for the clipboard payload");
    }
    return bytes;
}

namespace {

// The pipe on which the process that started us waits to hear whether we took the
// clipboard. Absent when we were started some other way.
class OwnershipReport {
public:
    OwnershipReport() = default;
    OwnershipReport(OwnershipReport&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnershipReport& operator=(OwnershipReport&&) = delete;

    // Reads (and removes) the variable, so nothing we might start inherits it.
    static OwnershipReport from_environment() {
        OwnershipReport report;
        const char* value = std::getenv(clipboard_report_fd_variable);
        if (value == nullptr) return report;
        const std::string_view text(value);
        int fd = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
        ::unsetenv(clipboard_report_fd_variable);
        if (error != std::errc() || end != text.data() + text.size() || fd <= STDERR_FILENO) return report;
        // Only a pipe is ours to write to: a stray number must not send bytes elsewhere.
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return report;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        report.fd_ = fd;
        return report;
    }

    void owned() { send("+"); }
    void failed(std::string_view text) { send("-" + std::string(text)); }

private:
    void send(std::string_view message) {
        if (fd_ < 0) return;
        while (!message.empty()) {
            const ssize_t n = ::write(fd_, message.data(), message.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            message.remove_prefix(static_cast<std::size_t>(n));
        }
        // One report only: closing tells the waiting process there is nothing more.
        ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

}  // namespace

Status serve_clipboard_payload(std::vector<std::uint8_t> payload, const OpenClipboardClient& open_client,
                               const std::function<void()>& on_owned) {
    if (payload.empty()) return fail("empty clipboard payload");
    auto client = open_client();
    if (!client) return fail(client.error());

    auto content = parse_clipboard_payload(payload);
    if (!content) return fail(content.error());

    std::vector<std::uint8_t> png;
    ClipboardContent offer;
    if (const auto* text = std::get_if<TextPayload>(&*content)) {
        offer.formats = {"UTF8_STRING", "text/plain;charset=utf-8"};
        offer.bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->utf8.data()), text->utf8.size());
    } else {
        const ImagePayload image = std::get<ImagePayload>(*content);
        auto encoded = encode_clipboard_png(image.width, image.height, std::move(payload));
        if (!encoded) return fail(encoded.error());
        png = std::move(*encoded);
        offer.formats = {"image/png"};
        offer.bytes = png;
    }
    return (*client)->serve(offer, on_owned);
}

Status run_clipboard_helper() {
    // Readers that go away mid-transfer must be an error on one write, not our end.
    ::signal(SIGPIPE, SIG_IGN);
    OwnershipReport report = OwnershipReport::from_environment();
    Status status = [&]() -> Status {
        auto payload = read_clipboard_payload(STDIN_FILENO);
        if (!payload) return fail(payload.error());
        return serve_clipboard_payload(std::move(*payload), open_clipboard_client, [&] { report.owned(); });
    }();
    if (!status) report.failed(status.error().display());
    return status;
}

}  // namespace qv
