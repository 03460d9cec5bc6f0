#include "core/files/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

Result<OpenedUserFile> open_user_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return fail(Error::from_errno(path.string()));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(Error::from_errno(path.string()));
    if (S_ISDIR(info.st_mode)) return fail(Error::system(EISDIR, path.string()));
    if (!S_ISREG(info.st_mode)) return fail(path.string() + " is not a regular file");
    return OpenedUserFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

Result<std::string> read_user_file(const std::filesystem::path& path, std::size_t max_bytes) {
    Result<OpenedUserFile> file = open_user_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    if (file->size > max_bytes) return fail(Error::system(EFBIG, path.string()));
    // The size may change while reading: it only sizes the first buffer, the cap holds.
    std::string bytes(static_cast<std::size_t>(file->size), '\0');
    std::size_t filled = 0;
    for (;;) {
        // One byte past the cap tells a file that grew beyond it from one that ends there.
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) return fail(Error::system(EFBIG, path.string()));
            bytes.resize(std::min(max_bytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        ssize_t got = ::read(file->fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(path.string()));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_bytes) return fail(Error::system(EFBIG, path.string()));
    bytes.resize(filled);
    return bytes;
}

}  // namespace qv
