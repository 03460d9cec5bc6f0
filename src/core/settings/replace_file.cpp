/*
 * Writes the new contents into a temporary file beside the target, then moves it over the target
 * with a POSIX rename. It finishes by syncing the parent folder.
 */
#include "core/settings/replace_file.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "core/files/temporary_file.h"

namespace qv {

Status replace_file(const std::filesystem::path& path, std::string_view contents) {
    auto temporary = write_temporary_beside(
        path, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    if (!temporary) return std::unexpected(temporary.error());
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        // The error is taken from errno before unlink runs, since unlink can change errno.
        Error error = Error::from_errno(path.string());
        ::unlink(temporary->c_str());
        return fail(error);
    }
    sync_folder(path.parent_path());
    return {};
}

}  // namespace qv
