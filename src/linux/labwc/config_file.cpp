#include "linux/labwc/config_file.h"

#include <unistd.h>

#include <cerrno>
#include <span>

#include "core/files/atomic_file.h"
#include "core/files/user_file.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

// labwc's files are a few kilobytes; a larger one is not a configuration file.
constexpr std::size_t config_limit = 4 << 20;

Error path_error(const std::filesystem::path& path, std::string_view what) {
    return Error::plain(path.string() + ": " + std::string(what));
}

}  // namespace

Result<std::optional<std::string>> read_bounded_file(const std::filesystem::path& path, std::size_t limit) {
    Result<std::string> text = read_user_file(path, limit);
    if (text) return std::optional<std::string>(std::move(*text));
    // A missing file is no error: labwc runs on its defaults then.
    if (text.error().code() == ENOENT) return std::optional<std::string>();
    // Every error names the path first, as "<path>: what went wrong".
    if (text.error().code() == 0) return fail(path_error(path, "not a regular file"));
    return std::unexpected(std::move(text.error()));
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
    // A read-only rc.xml in a folder the user may write to is still ours to replace: the
    // new file keeps its permission bits.
    return rewrite_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        ReadOnlyFile::Replace);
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
