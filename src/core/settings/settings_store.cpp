/*
 * Finds the configuration folder from the environment, serialises access to settings.txt through
 * an flock on settings.lock, and performs the program's read-change-write updates of that file.
 * Each change operation reads the current file with read_settings_file, applies a lambda to the
 * record and passes it to write_settings_file. A value another process changed since this one last
 * read survives unless the lambda sets it. These operations take no lock themselves; callers wrap
 * them in with_settings_lock, which holds a SettingsLock from lock_settings_folder while they run.
 * copy_dir_recursive and copy_entry call each other to copy a folder tree.
 */
#include "core/settings/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/text/utf8.h"

namespace qv {

namespace {

Status make_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories reports no error when the folder already exists, so only real failures
    // reach this return.
    if (error) return fail(Error::system(error.value(), folder.string()));
    return {};
}

Status copy_entry(const std::filesystem::directory_entry& entry, const std::filesystem::path& target) {
    std::error_code error;
    // symlink_status describes the entry itself, so a symbolic link to a folder is not treated as
    // a folder here and is not recursed into.
    std::filesystem::file_status own = entry.symlink_status(error);
    if (error) return fail(Error::system(error.value(), entry.path().string()));
    std::filesystem::path destination = target / entry.path().filename();
    if (std::filesystem::is_directory(own)) return copy_dir_recursive(entry.path(), destination);
    // Follows a symbolic link; copies the permission bits; refuses anything but a regular
    // file, so a link to a folder or a pipe fails instead of hanging or recursing.
    std::filesystem::copy_file(entry.path(), destination, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return fail(Error::system(error.value(), entry.path().string()));
    return {};
}

}  // namespace

std::filesystem::path config_home_dir() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset and falls through to HOME.
    if (config_home != nullptr && *config_home != '\0') return config_home;
    const char* home = std::getenv("HOME");
    if (home != nullptr) return std::filesystem::path(home) / ".config";
    return std::filesystem::path(".") / ".config";
}

std::filesystem::path settings_dir() { return config_home_dir() / "quorvelle"; }
std::filesystem::path settings_file_path() { return settings_dir() / "settings.txt"; }

Result<Settings> load_settings() { return read_settings_file(settings_file_path()); }

std::string system_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty or not valid UTF-8 is skipped, and the next one in the
        // list is tried.
        if (value != nullptr && *value != '\0' && is_valid_utf8(value)) return value;
    }
    return {};
}

namespace detail {

SettingsLock::~SettingsLock() {
    // Closing the descriptor releases the flock. A moved-from lock holds -1 and closes nothing.
    if (fd_ >= 0) ::close(fd_);
}

Result<SettingsLock> lock_settings_folder(const std::filesystem::path& folder) {
    if (auto made = make_folder(folder); !made) return fail(made.error());
    std::filesystem::path path = folder / "settings.lock";
    // The file only carries the lock and its contents are never read: opening it must not
    // truncate, follow a link planted there, or wait on a FIFO for a reader.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail(Error::from_errno(path.string()));
    // The descriptor is wrapped at once, so every failing return below closes it through the
    // destructor.
    SettingsLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(Error::from_errno(path.string()));
    // A folder or other non-regular file already at that name is refused instead of locked.
    if (!S_ISREG(info.st_mode)) return fail(path.string() + " is not a regular file");
    // Without LOCK_NB this call waits for any other holder, and a wait interrupted by a signal is
    // retried.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return fail(Error::from_errno(path.string()));
    }
    return lock;
}

}  // namespace detail

Status update_settings_file(const std::filesystem::path& path, const std::function<void(Settings&)>& change) {
    // If the read fails, change never runs and the file is not written.
    auto settings = read_settings_file(path);
    if (!settings) return fail(settings.error());
    change(*settings);
    return write_settings_file(path, *settings);
}

Status save_editor_preferences(const std::filesystem::path& path, const EditorPreferenceChanges& changes) {
    return update_settings_file(path, [&](Settings& s) {
        if (changes.custom_color) s.custom_color = *changes.custom_color;
        if (changes.capture_stroke_width) s.capture_stroke_width = *changes.capture_stroke_width;
        if (changes.capture_eraser_size) s.capture_eraser_size = *changes.capture_eraser_size;
        // Folder and format are set together, so the folder of one choice is never paired with the
        // format of another.
        if (changes.save_choice) {
            s.save_folder = changes.save_choice->folder;
            s.save_format = changes.save_choice->format;
        }
    });
}

Status mark_wheel_hint_seen(const std::filesystem::path& path) {
    return update_settings_file(path, [](Settings& s) { s.wheel_hint_seen = 1; });
}

Status set_mini_toolbar_fold(const std::filesystem::path& path, std::uint8_t folded) {
    return update_settings_file(path, [&](Settings& s) { s.mini_toolbar_folded = folded; });
}

Status set_language_setting(const Settings& desired, const std::filesystem::path& path) {
    return update_settings_file(path, [&](Settings& s) {
        // The record starts from desired and takes four fields from the file as read now. If
        // desired has stroke width 5 but an editor has since saved 8, 8 is kept along with the new
        // language.
        Settings merged = desired;
        merged.board_visible = s.board_visible;
        merged.capture_stroke_width = s.capture_stroke_width;
        merged.capture_eraser_size = s.capture_eraser_size;
        merged.custom_color = s.custom_color;
        s = std::move(merged);
    });
}

Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (auto made = make_folder(target); !made) return made;
    std::error_code error;
    std::filesystem::directory_iterator entries(source, error);
    if (error) return fail(Error::system(error.value(), source.string()));
    // The first failing entry ends the copy, and entries already copied stay in place. An error
    // from advancing the iterator is reported after the loop.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (auto copied = copy_entry(*entries, target); !copied) return copied;
    }
    if (error) return fail(Error::system(error.value(), source.string()));
    return {};
}

}  // namespace qv
