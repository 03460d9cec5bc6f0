#include "core/files/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

namespace qv {
namespace {

std::uint64_t random_word() {
    std::uint64_t word = 0;
    if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
    // Early in boot the pool may not be ready: the name then only has to differ, and
    // O_EXCL keeps it safe even if someone guesses it.
    static std::uint64_t counter = 0;
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now * 0x9E3779B97F4A7C15ull + ++counter;
}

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

Result<std::filesystem::path> write_temporary_beside(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes) {
    const std::filesystem::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return fail("the file has no name");

    std::filesystem::path temporary;
    int fd = -1;
    // A name already taken (a leftover of a crashed run) only means another draw.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = target.parent_path() / fmt::format(".{}.{}-{:016x}.tmp", name.string(), ::getpid(), random_word());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 16)) return fail(Error::from_errno(temporary.string()));
    }

    Status written = write_all(fd, bytes);
    if (written) written = sync_fd(fd);
    // close can report a delayed write error; the descriptor is released either way.
    if (::close(fd) != 0 && written && errno != EINTR) written = fail(Error::from_errno(temporary.string()));
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(written.error());
    }
    return temporary;
}

void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace qv
