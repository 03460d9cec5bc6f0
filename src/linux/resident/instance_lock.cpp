#include "linux/resident/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace qv {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::filesystem::path> instance_lock_path() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || *folder == '\0') return fail("XDG_RUNTIME_DIR is not set");
    return std::filesystem::path(folder) / "quorvelle.lock";
}

Result<std::optional<InstanceLock>> take_instance_lock() {
    auto path = instance_lock_path();
    if (!path) return fail(path.error());
    // Never through a symbolic link, never truncating a file someone planted there, never
    // waiting on a FIFO for a reader, and readable by nobody else: the file only carries
    // the lock.
    int fd;
    do {
        fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(Error::from_errno(path->string()));
    InstanceLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(Error::from_errno(path->string()));
    if (!S_ISREG(info.st_mode)) return fail(path->string() + " is not a regular file");
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return std::optional<InstanceLock>(std::move(lock));
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return fail(Error::from_errno("cannot lock " + path->string()));
}

}  // namespace qv
