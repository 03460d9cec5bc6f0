/*
 * Reads a document named on the command line and checks it before any window opens. Every failure
 * is turned into a visible, translated error. read_document_file opens and reads the file with a
 * size cap, with Descriptor closing it on every return path. load_document parses the bytes,
 * applies the drawing limits and moves the result into a DocumentToOpen.
 */
#include "linux/launcher/open_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/document/drawing_limits.h"
#include "linux/launcher/command_line.h"
#include "text/current_language.h"
#include "text/messages.h"

namespace qv {
namespace {

Error damaged() { return document_error(DocumentError::Damaged); }

// Owns one descriptor and closes it on destruction, so each early return closes the file. A
// negative value, from a failed open, is not closed. Copying is deleted so that no descriptor is
// closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string system_text(int code) {
    char buffer[256];
    // This is the GNU strerror_r returning char*, which may point to a static string rather than
    // `buffer`, so its result is used instead of the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Error format_open_error(const std::filesystem::path& path, std::string_view detail) {
    const std::string shown = lossy_text(path.native());
    return Error::visible(
        format_message(current_language(), MessageId::ErrorDocumentUnread, {{"path", shown}, {"detail", detail}}));
}

Error document_error(DocumentError error) {
    MessageId id = MessageId::DocumentDamaged;
    switch (error) {
        case DocumentError::NotEditable:
            id = MessageId::DocumentNotEditable;
            break;
        case DocumentError::Newer:
            id = MessageId::DocumentNewer;
            break;
        case DocumentError::Damaged:
        // StrokesTooLong only lands here when reached other than through load_document, which
        // checks it first.
        case DocumentError::StrokesTooLong:  // refused by load_document with its own words
            id = MessageId::DocumentDamaged;
            break;
    }
    return Error::visible(std::string(message_text(current_language(), id)));
}

Result<std::vector<std::uint8_t>> read_document_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return fail(format_open_error(path, system_text(errno)));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(format_open_error(path, system_text(errno)));
    if (!S_ISREG(info.st_mode)) return fail(format_open_error(path, "not a regular file"));
    // A file already over the limit is refused before any byte is read.
    if (static_cast<std::uint64_t>(info.st_size) > max_document_bytes) return fail(damaged());
    const int flags = ::fcntl(file.get(), F_GETFL);
    // Once the file is known to be regular, blocking reads are restored. If F_GETFL fails, the
    // flags are left unchanged.
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    // One byte more than allowed is read, so a file that grew past the limit since fstat
    // is noticed rather than cut short.
    constexpr std::size_t limit = max_document_bytes + 1;
    std::vector<std::uint8_t> bytes;
    try {
        // The buffer starts one byte past the reported size, so end of file is seen without a
        // resize. For example, st_size 1000 gives a 1001-byte buffer: the first read gets 1000 and
        // the next returns 0. A file that reports size 0 starts at 1 byte and grows by doubling.
        bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, limit));
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                // A full buffer at limit means at least max_document_bytes + 1 bytes were read,
                // which the check after the loop refuses.
                if (bytes.size() == limit) break;
                bytes.resize(std::min(limit, bytes.size() * 2));
            }
            const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
            if (got < 0) {
                // A read interrupted by a signal is simply retried.
                if (errno == EINTR) continue;
                return fail(format_open_error(path, system_text(errno)));
            }
            if (got == 0) break;
            used += static_cast<std::size_t>(got);
        }
        if (used > max_document_bytes) return fail(damaged());
        bytes.resize(used);
    } catch (const std::bad_alloc&) {
        // A resize that cannot allocate is reported with the system's out-of-memory text, naming
        // the path.
        return fail(format_open_error(path, system_text(ENOMEM)));
    }
    return bytes;
}

Result<DocumentToOpen> load_document(const std::filesystem::path& path) {
    Result<std::vector<std::uint8_t>> bytes = read_document_file(path);
    if (!bytes) return fail(bytes.error());
    auto opened = read_quorv_document(*bytes, StrokeCheck::DrawingLimits);
    // Overlong strokes get a message naming the path and the strokes_too_long detail instead of
    // the generic "damaged".
    if (!opened && opened.error() == DocumentError::StrokesTooLong)
        return fail(format_open_error(path, strokes_too_long));
    if (!opened) return fail(document_error(opened.error()));
    const Scene& scene = opened->scene;
    // A document the format accepts is still refused when drawing_limit_exceeded names a limit it
    // breaks, such as a limit on its objects or frame size.
    if (std::optional<std::string_view> excess =
            drawing_limit_exceeded(scene.objects, scene.frame_width, scene.frame_height))
        return fail(format_open_error(path, *excess));
    DocumentToOpen document;
    document.path = path;
    document.scene = std::move(opened->scene);
    // The frame's PNG bytes are copied into the document's own vector.
    document.frame_png.assign(opened->frame_png.begin(), opened->frame_png.end());
    return document;
}

}  // namespace qv
