#include "core/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include <fmt/format.h>

namespace qv {

namespace {

constexpr std::string_view temporary_suffix = ".tmp";
constexpr std::size_t random_digits = 16;
// A name already taken only means another draw; this many mean something is wrong.
constexpr int max_name_draws = 16;

std::uint64_t random_word() {
    std::uint64_t word = 0;
    if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
    // Early in boot the pool may not be ready: the name then only has to differ, and
    // O_EXCL keeps it safe even if someone guesses it.
    static std::uint64_t counter = 0;
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now * 0x9E3779B97F4A7C15ull + ++counter;
}

std::string temporary_name(std::string_view name) {
    return fmt::format(".{}.{}-{:016x}{}", name, ::getpid(), random_word(), temporary_suffix);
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

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

void remove_dead_temporaries(int folder_fd) {
    // fdopendir takes over the descriptor it is given.
    int own = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        std::optional<pid_t> owner = temporary_owner(entry->d_name);
        if (!owner || *owner == ::getpid()) continue;
        // EPERM: the process runs under another user, so it is alive.
        if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(folder_fd, entry->d_name, 0);
    }
}

// Linking an unnamed file goes through /proc, which a few sandboxes do not mount.
bool unnamed_files_can_be_linked() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string proc_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

}  // namespace

std::optional<pid_t> temporary_owner(std::string_view name) {
    // ".<name>.<pid>-<16 hex digits>.tmp"
    if (!name.starts_with('.') || !name.ends_with(temporary_suffix)) return std::nullopt;
    name.remove_suffix(temporary_suffix.size());
    if (name.size() < random_digits + 1) return std::nullopt;
    for (char c : name.substr(name.size() - random_digits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    name.remove_suffix(random_digits);
    if (!name.ends_with('-')) return std::nullopt;
    name.remove_suffix(1);
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    std::string_view digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') return std::nullopt;
    pid_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

Result<StagedFile> stage_file(const std::filesystem::path& folder, std::string_view name,
                              std::span<const std::uint8_t> bytes, std::optional<mode_t> mode, Staging staging) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        return fail("the file has no name");
    }
    StagedFile staged;
    staged.folder_path_ = folder.empty() ? std::filesystem::path(".") : folder;
    staged.folder_.reset(::open(staged.folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staged.folder_) return fail(Error::from_errno(staged.folder_path_.string()));
    remove_dead_temporaries(staged.folder_.get());

    const int folder_fd = staged.folder_.get();
    if (staging == Staging::Unnamed && unnamed_files_can_be_linked()) {
        staged.file_.reset(::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        // File systems without unnamed files answer with one of these; anything else is a
        // real failure (a full disk, a read-only folder).
        if (!staged.file_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return fail(Error::from_errno(staged.folder_path_.string()));
        }
    }
    for (int draw = 0; !staged.file_; ++draw) {
        staged.temporary_ = temporary_name(name);
        staged.file_.reset(
            ::openat(folder_fd, staged.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!staged.file_ && (errno != EEXIST || draw == max_name_draws)) {
            Error error = Error::from_errno((staged.folder_path_ / staged.temporary_).string());
            staged.temporary_.clear();
            return fail(std::move(error));
        }
    }

    Status written = write_all(staged.file_.get(), bytes);
    if (written && mode && ::fchmod(staged.file_.get(), *mode) != 0) written = fail(Error::from_errno());
    if (written) written = sync_fd(staged.file_.get());
    if (!written) return std::unexpected(std::move(written.error()));
    return staged;
}

StagedFile::~StagedFile() {
    if (!placed_ && !temporary_.empty() && folder_) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
}

void StagedFile::mark_placed() {
    placed_ = true;
    temporary_.clear();
    // Makes the new entry survive a crash; best effort, as the file is already in place.
    ::fsync(folder_.get());
}

Result<bool> StagedFile::link_as_new(std::string_view name) {
    if (placed_) return fail("the file is already in place");
    const std::string target(name);
    const int folder_fd = folder_.get();
    if (temporary_.empty()) {
        if (::linkat(AT_FDCWD, proc_path(file_.get()).c_str(), folder_fd, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            mark_placed();
            return true;
        }
        if (errno == EEXIST) return false;
        return fail(Error::from_errno((folder_path_ / target).string()));
    }
    // link() never replaces an existing name; that is what makes concurrent savers safe.
    if (::linkat(folder_fd, temporary_.c_str(), folder_fd, target.c_str(), 0) == 0) {
        ::unlinkat(folder_fd, temporary_.c_str(), 0);
        mark_placed();
        return true;
    }
    if (errno == EEXIST) return false;
    // File systems without hard links: a rename that refuses to replace keeps the same
    // promise, where checking the name first and renaming afterwards would not.
    if (::renameat2(folder_fd, temporary_.c_str(), folder_fd, target.c_str(), RENAME_NOREPLACE) == 0) {
        mark_placed();
        return true;
    }
    if (errno == EEXIST) return false;
    return fail(Error::from_errno((folder_path_ / target).string()));
}

Status StagedFile::replace(std::string_view name) {
    if (placed_) return fail("the file is already in place");
    const std::string target(name);
    const int folder_fd = folder_.get();
    if (temporary_.empty()) {
        // rename() is what replaces atomically, and it needs a name to move: the unnamed
        // file gets a hidden one only now that its bytes are complete and synced.
        for (int draw = 0;; ++draw) {
            std::string hidden = temporary_name(name);
            if (::linkat(AT_FDCWD, proc_path(file_.get()).c_str(), folder_fd, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = std::move(hidden);
                break;
            }
            if (errno != EEXIST || draw == max_name_draws)
                return fail(Error::from_errno((folder_path_ / hidden).string()));
        }
    }
    if (::renameat(folder_fd, temporary_.c_str(), folder_fd, target.c_str()) != 0) {
        return fail(Error::from_errno((folder_path_ / target).string()));
    }
    mark_placed();
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

Status replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    Result<StagedFile> staged = stage_file(path.parent_path(), path.filename().string(), bytes);
    if (!staged) return std::unexpected(std::move(staged.error()));
    return staged->replace(path.filename().string());
}

Status replace_file(const std::filesystem::path& path, std::string_view text) {
    return replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status rewrite_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, ReadOnlyFile read_only) {
    std::error_code resolve_error;
    std::filesystem::path target = std::filesystem::canonical(path, resolve_error);
    if (resolve_error) target = path;

    struct stat existing {};
    std::optional<mode_t> mode;
    if (::stat(target.c_str(), &existing) == 0) {
        if ((existing.st_mode & 0222) == 0 && read_only == ReadOnlyFile::Refuse) return fail("permission denied");
        mode = existing.st_mode & 07777;
    }
    Result<StagedFile> staged = stage_file(target.parent_path(), target.filename().string(), bytes, mode);
    if (!staged) return std::unexpected(std::move(staged.error()));
    return staged->replace(target.filename().string());
}

}  // namespace qv
