#include "linux/portal/portal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/png/png_decoder.h"

namespace qv {

Result<BgraImage> take_portal_file(const std::string& path) {
    // Non-blocking, so a FIFO planted there cannot hold the program in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(Error::from_errno(path));
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        Error error = Error::from_errno(path);
        ::close(fd);
        return fail(error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail("unexpected screenshot location");
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Result<BgraImage> image = decode_png_descriptor(fd);
    ::close(fd);

    // The name may have been pointed elsewhere since it was opened (or was a link to the
    // file all along): only the portal's own file is removed.
    struct stat named {};
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(path.c_str());
    return image;
}

}  // namespace qv
