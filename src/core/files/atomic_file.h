#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/files/unique_fd.h"

namespace qv {

// Every file the program writes for the user appears whole or not at all: its bytes go
// into a file without a name (O_TMPFILE) in the target's folder, are synced, and only
// then is the file linked or renamed into place and the folder synced. A save killed at
// any point before that leaves nothing. Where the file system has no unnamed files, a
// hidden temporary ".<name>.<pid>-<random>.tmp" is used instead, created exclusively and
// never through a link; those of processes that died are removed at the next save in
// the same folder.

enum class Staging : std::uint8_t {
    Unnamed,  // O_TMPFILE where the file system offers it, else a hidden temporary
    Named,    // always a hidden temporary (what file systems without O_TMPFILE get)
};

// A file written and synced in a folder that has no name there yet (or only its hidden
// temporary one). Destroying it unplaced leaves nothing behind.
class StagedFile {
public:
    StagedFile(StagedFile&&) noexcept = default;
    StagedFile& operator=(StagedFile&&) noexcept = default;
    ~StagedFile();

    // Gives the file the name `name` in its folder unless something already has that name:
    // false then, and the file stays staged for another name. Never replaces anything.
    Result<bool> link_as_new(std::string_view name);
    // Puts the file at `name` in its folder, replacing whatever entry is there.
    Status replace(std::string_view name);

private:
    friend Result<StagedFile> stage_file(const std::filesystem::path&, std::string_view, std::span<const std::uint8_t>,
                                         std::optional<mode_t>, Staging);
    StagedFile() = default;
    void mark_placed();

    std::filesystem::path folder_path_;
    UniqueFd folder_;
    UniqueFd file_;
    std::string temporary_;  // the hidden name, empty for an unnamed file
    bool placed_ = false;
};

// Writes `bytes` into a new file in `folder` and syncs it. `name` (the name it is meant
// to get) only shapes a hidden temporary's name. `mode` sets the permission bits exactly;
// without it they are 0666 less the umask. Temporaries dead processes left in the folder
// are removed first.
Result<StagedFile> stage_file(const std::filesystem::path& folder, std::string_view name,
                              std::span<const std::uint8_t> bytes, std::optional<mode_t> mode = std::nullopt,
                              Staging staging = Staging::Unnamed);

// Replaces the entry at `path` with a file of `bytes` (a symbolic link there is replaced,
// not followed). The folder must exist.
Status replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status replace_file(const std::filesystem::path& path, std::string_view text);

enum class ReadOnlyFile : std::uint8_t {
    Refuse,   // a user's document nobody may write to stays as it is
    Replace,  // a configuration file this program maintains is replaced all the same
};

// Gives the file `path` leads to (through any symbolic links) the contents `bytes`,
// keeping its permission bits; a file nobody may write to is, unless `read_only` says
// otherwise, refused with "permission denied" before anything is written.
Status rewrite_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                    ReadOnlyFile read_only = ReadOnlyFile::Refuse);

// Makes a removal or rename already done inside `folder` survive a crash. Best effort:
// the change itself has happened, so a failure here does not make it fail.
void sync_folder(const std::filesystem::path& folder);

// The process id in a hidden temporary's name, or nothing when `name` is not one.
std::optional<pid_t> temporary_owner(std::string_view name);

}  // namespace qv
