#include "core/settings/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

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

// "settings.txt" gives "settings.<pid>-<random>.tmp" in the same folder.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
    std::string name = fmt::format("{}.{}-{:016x}.tmp", path.stem().string(), ::getpid(), random_word());
    return path.parent_path() / name;
}

Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Error::from_errno(path.string()));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// After the rename the new contents are in place; syncing the folder only makes the rename
// itself survive a crash, so a failure here is not reported as a failed save.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Status replace_file(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporary_name(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 16)) return fail(Error::from_errno(temporary.string()));
    }

    Status written = write_all(fd, contents, temporary);
    if (written && ::fsync(fd) != 0) written = fail(Error::from_errno(temporary.string()));
    // close can report a delayed write error on some file systems.
    if (::close(fd) != 0 && written) written = fail(Error::from_errno(temporary.string()));
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(Error::from_errno(path.string()));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    sync_folder(path.parent_path());
    return {};
}

}  // namespace qv
