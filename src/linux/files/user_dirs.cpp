/*
 * Finds the folder the user-dirs file assigns to an entry. xdg_user_dir reads the file from under
 * HOME, checks it is UTF-8 and asks user_dir_from_text for the entry's value, falling back to HOME
 * joined with the default name whenever any step gives nothing.
 */
#include "linux/files/user_dirs.h"

#include <cstdlib>
#include <string>

#include "core/files/user_file.h"
#include "core/text/split.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

// The file names a handful of folders; anything far larger is not one.
constexpr std::size_t max_file_size = 64 * 1024;

}  // namespace

std::optional<std::string> user_dir_from_text(std::string_view text, std::string_view entry, std::string_view home) {
    for (std::string_view line : Lines(text)) {
        if (line.ends_with('\r')) line.remove_suffix(1);

        // The entry must be followed directly by '=', so a longer key that merely begins with it,
        // such as "XDG_PICTURES_DIR_X=", is skipped.
        if (line.size() <= entry.size() || !line.starts_with(entry) || line[entry.size()] != '=') continue;
        std::string_view value = line.substr(entry.size() + 1);
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);

        std::string result;
        for (std::size_t at = 0; at < value.size();) {
            // Every "$HOME" in the value is replaced, so "$HOME/Pictures" with home "/h" gives
            // "/h/Pictures"; all other bytes are copied as they are.
            if (value.substr(at).starts_with("$HOME")) {
                result += home;
                at += 5;
            } else {
                result += value[at++];
            }
        }
        // The first matching line wins and later lines are not read.
        return result;
    }
    return std::nullopt;
}

std::filesystem::path xdg_user_dir(std::string_view entry, std::string_view default_name) {
    const char* home_value = std::getenv("HOME");
    std::string home = home_value != nullptr ? home_value : ".";
    std::filesystem::path fallback = std::filesystem::path(home) / default_name;

    Result<std::string> text =
        read_user_file(std::filesystem::path(home) / ".config" / "user-dirs.dirs", max_file_size);
    // A file that cannot be read, is above the size limit or is not UTF-8 is treated as if it were
    // absent.
    if (!text || !is_valid_utf8(*text)) return fallback;

    std::optional<std::string> folder = user_dir_from_text(*text, entry, home);
    return folder ? std::filesystem::path(*folder) : fallback;
}

}  // namespace qv
