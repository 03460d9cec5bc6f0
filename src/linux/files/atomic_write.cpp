/*
 * Writes a file by staging a synced temporary beside it and renaming it over the target, keeping
 * the old file's permission bits.
 */
#include "linux/files/atomic_write.h"

#include "core/files/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv {

Result<std::filesystem::path> atomic_write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    return write_temporary_beside(target, bytes);
}

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code resolve_error;
    std::filesystem::path target = std::filesystem::canonical(path, resolve_error);
    // A path that cannot be resolved, such as one that does not exist yet, is used as given.
    if (resolve_error) target = path;

    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    // With no write bit for owner, group or others, the write is refused before any temporary
    // exists.
    if (exists && (existing.st_mode & 0222) == 0) return fail("permission denied");

    Result<std::filesystem::path> temporary = atomic_write(target, bytes);
    if (!temporary) return std::unexpected(temporary.error());

    if (exists && ::chmod(temporary->c_str(), existing.st_mode & 07777) != 0) {
        // The error is read before unlink, so errno still reports the chmod failure.
        Error error = Error::from_errno(temporary->string());
        ::unlink(temporary->c_str());
        return fail(error);
    }
    if (::rename(temporary->c_str(), target.c_str()) != 0) {
        // Captured before unlink for the same reason, so the reported error is the rename's.
        Error error = Error::from_errno(target.string());
        ::unlink(temporary->c_str());
        return fail(error);
    }
    return {};
}

}  // namespace qv
