/*
 * Reads the screenshot file the portal names and removes it afterwards. take_portal_file opens the
 * path, accepts only a regular file, peeks at its header through png_header_size to report the
 * size early, decodes from that same descriptor, closes it, and unlinks the name only if it still
 * leads to the opened file.
 */
#include "linux/portal/portal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <cstring>
#include <utility>

#include "core/png/png_chunks.h"
#include "core/png/png_decoder.h"

namespace qv {

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(int fd) {
    std::array<std::uint8_t, 24> head{};
    std::size_t have = 0;
    while (have < head.size()) {
        // pread at an explicit offset leaves the position at 0 for the decoder; short reads loop,
        // EINTR retries, and an end before 24 bytes gives nothing.
        const ssize_t n = ::pread(fd, head.data() + have, head.size() - have, off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        have += std::size_t(n);
    }
    if (!has_png_signature(head)) return std::nullopt;
    // Bytes 8 to 11 hold the first chunk's length, 13 for IHDR, and 12 to 15 its type; width and
    // height follow big-endian at 16 and 20.
    if (read_be32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const std::uint32_t width = read_be32(head.data() + 16), height = read_be32(head.data() + 20);
    // The decoder's own limits, with the product in 64 bits so it cannot overflow.
    if (width == 0 || height == 0 || width > png_max_side || height > png_max_side ||
        std::uint64_t{width} * height > png_max_pixels)
        return std::nullopt;
    return std::pair{width, height};
}

Result<BgraImage> take_portal_file(const std::string& path,
                                   const std::function<void(std::uint32_t, std::uint32_t)>& size_known,
                                   PngDecodeMemory memory) {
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
    // Once the file is known to be regular, blocking reads are restored for the decoder; a failed
    // F_GETFL leaves the flags unchanged.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size_known) {
        if (auto size = png_header_size(fd)) size_known(size->first, size->second);
    }
    Result<BgraImage> image = decode_png_descriptor(fd, std::move(memory));
    ::close(fd);

    // The name may have been pointed elsewhere since it was opened (or was a link to the
    // file all along): only the portal's own file is removed.
    struct stat named {};
    // Matched by device and inode; lstat does not follow a link, so a link never matches. The file
    // is removed whether or not decoding succeeded.
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(path.c_str());
    return image;
}

}  // namespace qv
