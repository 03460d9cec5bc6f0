#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "core/settings/settings.h"

namespace qv {

// XDG_CONFIG_HOME when set and not empty (unchecked), else $HOME/.config, else ./.config.
std::filesystem::path config_home_dir();
// The program's configuration folder, holding settings.txt and settings.lock.
std::filesystem::path settings_dir();
std::filesystem::path settings_file_path();

// The settings of settings.txt in the configuration folder; a missing file gives the defaults.
Result<Settings> load_settings();

// The first of LC_ALL, LC_MESSAGES and LANG that is set, valid UTF-8 and not empty, or "".
std::string system_locale();

namespace detail {

// Holds the exclusive lock on settings.lock in a settings folder until it is destroyed.
class SettingsLock {
public:
    SettingsLock(SettingsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SettingsLock& operator=(SettingsLock&&) = delete;
    ~SettingsLock();

private:
    friend Result<SettingsLock> lock_settings_folder(const std::filesystem::path& folder);
    explicit SettingsLock(int fd) : fd_(fd) {}
    int fd_;
};

// Creates the folder if needed and blocks until this process holds the lock.
Result<SettingsLock> lock_settings_folder(const std::filesystem::path& folder);

}  // namespace detail

// Runs `body` while holding the exclusive lock on settings.lock in `folder`: the one way
// every process serialises its read-modify-write of settings.txt. `body` receives the path
// of settings.txt in that folder, so the file it changes is always the one the lock guards,
// and returns a Status or a Result. Waits for other holders; the lock is released when
// `body` returns.
template <class Body>
std::invoke_result_t<Body, const std::filesystem::path&> with_settings_lock(const std::filesystem::path& folder,
                                                                            Body&& body) {
    auto lock = detail::lock_settings_folder(folder);
    if (!lock) return std::unexpected(std::move(lock.error()));
    const std::filesystem::path file = folder / "settings.txt";
    return std::invoke(std::forward<Body>(body), file);
}

// The same in the program's configuration folder (settings_dir()).
template <class Body>
std::invoke_result_t<Body, const std::filesystem::path&> with_settings_lock(Body&& body) {
    return with_settings_lock(settings_dir(), std::forward<Body>(body));
}

// The change operations below read the file at `path`, change some values and write the
// file back. A file that cannot be read or is refused is left alone and its error returned.
// They take no lock: call them inside with_settings_lock.

// Reads the file, lets `change` modify the record, and writes it back.
Status update_settings_file(const std::filesystem::path& path, const std::function<void(Settings&)>& change);

struct SaveChoice {
    std::string folder;
    std::uint8_t format = 0;
};

// The preferences the editor changes while it runs; absent ones stay as they are in the file.
struct EditorPreferenceChanges {
    std::optional<Rgb> custom_color;
    std::optional<std::uint32_t> capture_stroke_width;
    std::optional<std::uint32_t> capture_eraser_size;
    std::optional<SaveChoice> save_choice;
};

Status save_editor_preferences(const std::filesystem::path& path, const EditorPreferenceChanges& changes);
Status mark_wheel_hint_seen(const std::filesystem::path& path);
Status set_mini_toolbar_fold(const std::filesystem::path& path, std::uint8_t folded);

// Writes `desired` (a record carrying the new language), except that the values an editor
// may have saved since `desired` was read (board visibility, stroke width, eraser size,
// custom colour) are taken from the file as it is now.
Status set_language_setting(const Settings& desired, const std::filesystem::path& path);

// Copies the tree at `source` into `target` (created if missing), replacing files there.
// A symbolic link is copied as the file it points to. Stops at the first failure.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace qv
