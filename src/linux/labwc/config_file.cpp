#include "linux/labwc/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "core/files/atomic_file.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

// labwc's files are a few kilobytes; a larger one is not a configuration file.
constexpr std::size_t config_limit = 4 << 20;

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

Error path_error(const std::filesystem::path& path, std::string_view what) {
    return Error::plain(path.string() + ": " + std::string(what));
}

}  // namespace

Result<std::optional<std::string>> read_bounded_file(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(Error::from_errno(path.string()));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(Error::from_errno(path.string()));
    if (S_ISDIR(info.st_mode)) return fail(Error::system(EISDIR, path.string()));
    if (!S_ISREG(info.st_mode)) return fail(path_error(path, "not a regular file"));
    if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(path_error(path, "file is too large"));

    // /proc files report size 0, so read until the end rather than trusting st_size.
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(path.string()));
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > limit) return fail(path_error(path, "file is too large"));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path) {
    auto text = read_bounded_file(path, config_limit);
    if (text && *text && !is_valid_utf8(**text)) return fail(path_error(path, "not valid UTF-8 text"));
    return text;
}

Status write_config_file(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return fail(Error::system(error.value(), parent.string()));
    }
    return rewrite_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status write_or_remove_config_file(const std::filesystem::path& path, const std::optional<std::string>& text) {
    if (text) return write_config_file(path, *text);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(path.string()));
    sync_folder(path.parent_path());
    return {};
}

std::string first_system_config(const LabwcPaths& paths) {
    for (const std::filesystem::path& candidate : paths.candidates) {
        auto text = read_config_file(candidate);
        if (text && *text) return std::move(**text);
    }
    return {};
}

std::string read_system_config(const LabwcPaths& paths) {
    if (!paths.merge) return first_system_config(paths);
    std::string joined;
    for (const std::filesystem::path& candidate : paths.candidates) {
        auto text = read_config_file(candidate);
        if (text && *text) joined += **text;
    }
    return joined;
}

}  // namespace qv
