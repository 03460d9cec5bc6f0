#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

// The folder the user-dirs file names for `entry` ("XDG_PICTURES_DIR", "XDG_DESKTOP_DIR"),
// else the home folder joined with `default_name`. Reads HOME (default ".") and
// ".config/user-dirs.dirs" inside it; never fails.
std::filesystem::path xdg_user_dir(std::string_view entry, std::string_view default_name);

// The value the user-dirs `text` gives for `entry`, with its surrounding double quotes
// removed and "$HOME" replaced by `home`; nothing when no line names the entry.
std::optional<std::string> user_dir_from_text(std::string_view text, std::string_view entry, std::string_view home);

}  // namespace qv
