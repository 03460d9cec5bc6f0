#pragma once

#include <filesystem>

namespace qv {

// Moves the settings folder of the program's older name ("quorvlle") to "quorvelle" inside
// `config_home`, once. Nothing happens when the new folder holds anything. A folder that
// cannot be renamed (on another file system, a mount point) is copied instead, and the old
// one is left in place. Never fails: any problem only stops the move. Two starts at the
// same time never undo each other: a copy goes only into a folder this process created
// itself, and only that folder is removed when the copy fails.
void migrate_settings_folder(const std::filesystem::path& config_home);

}  // namespace qv
