#include "linux/launcher/settings_migration.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/settings/settings_store.h"

namespace qv {
namespace {

enum class Listing { Empty, HasEntries, Unreadable };

Listing list_folder(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return Listing::Unreadable;
    Listing result = Listing::Empty;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        result = Listing::HasEntries;
        break;
    }
    if (result == Listing::Empty && errno != 0) result = Listing::Unreadable;
    ::closedir(dir);
    return result;
}

}  // namespace

void migrate_settings_folder(const std::filesystem::path& config_home) {
    const std::filesystem::path old_folder = config_home / "quorvlle";
    const std::filesystem::path new_folder = config_home / "quorvelle";

    struct stat info {};
    if (::stat(old_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;

    if (::lstat(new_folder.c_str(), &info) == 0) {
        if (list_folder(new_folder) != Listing::Empty) return;
        if (::rmdir(new_folder.c_str()) != 0) return;
    }
    if (new_folder.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(new_folder.parent_path(), error);
        if (error) return;
    }
    if (::rename(old_folder.c_str(), new_folder.c_str()) == 0) return;
    // Another file system (EXDEV) or a mount point (EBUSY) is copied. Another start that
    // got there first (the old folder gone, or the new one there now) makes the mkdir
    // below fail, and its result stays.
    if (::mkdir(new_folder.c_str(), 0777) != 0) return;
    if (copy_dir_recursive(old_folder, new_folder)) return;
    std::error_code ignored;
    std::filesystem::remove_all(new_folder, ignored);
}

}  // namespace qv
