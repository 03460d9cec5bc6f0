#include "linux/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv {

namespace {

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno());
        }
        if (written == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Status sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail(Error::from_errno());
    }
    return {};
}

}  // namespace

Result<std::filesystem::path> atomic_write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    std::filesystem::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return fail("the file has no name");

    std::filesystem::path temporary =
        target.parent_path() / ("." + name.string() + "." + std::to_string(::getpid()) + ".tmp");

    // O_EXCL refuses any existing entry, including a dangling symbolic link, and
    // O_NOFOLLOW makes the refusal explicit for links: the bytes only ever land in a
    // file this call created.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(Error::from_errno(temporary.string()));

    Status written = write_all(fd, bytes);
    if (written) written = sync_fd(fd);
    // The descriptor is released by close() even when it reports an error.
    int closed = ::close(fd);
    if (written && closed != 0 && errno != EINTR) written = fail(Error::from_errno());
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(written.error());
    }
    return temporary;
}

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code resolve_error;
    std::filesystem::path target = std::filesystem::canonical(path, resolve_error);
    if (resolve_error) target = path;

    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (existing.st_mode & 0222) == 0) return fail("permission denied");

    Result<std::filesystem::path> temporary = atomic_write(target, bytes);
    if (!temporary) return std::unexpected(temporary.error());

    if (exists && ::chmod(temporary->c_str(), existing.st_mode & 07777) != 0) {
        Error error = Error::from_errno(temporary->string());
        ::unlink(temporary->c_str());
        return fail(error);
    }
    if (::rename(temporary->c_str(), target.c_str()) != 0) {
        Error error = Error::from_errno(target.string());
        ::unlink(temporary->c_str());
        return fail(error);
    }
    return {};
}

}  // namespace qv
