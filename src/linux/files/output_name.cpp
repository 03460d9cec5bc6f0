/*
 * Picks numbered output names and writes new files under them. The folder is scanned for the
 * highest number carried by any recognised name, the next number is formatted, and the bytes,
 * staged once, are linked under that name. When the link reports the name is taken, the folder is
 * rescanned and the link retried, up to a fixed bound.
 */
#include "linux/files/output_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/files/atomic_file.h"
#include "core/text/ascii.h"
#include "core/text/numbers.h"
#include "core/text/utf8.h"
#include "core/text/white_space.h"

namespace qv {

namespace {

// Every lost race means another saver placed a file; the bound stops a folder that fills
// faster than it can be scanned.
constexpr int max_lost_races = 8;

// Closes the directory when the unique_ptr goes out of scope, on every return path.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The highest number among the folder's output names, 0 when there is none.
Result<std::uint64_t> highest_output_number(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return fail(Error::from_errno(folder.string()));
    std::uint64_t highest = 0;
    for (;;) {
        // errno is cleared before each read because readdir returns null both at the end and on
        // error.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(Error::from_errno(folder.string()));
            break;
        }
        if (std::optional<std::uint64_t> number = output_name_number(entry->d_name)) {
            if (*number > highest) highest = *number;
        }
    }
    return highest;
}

}  // namespace

// The extension must be png, jpg, jpeg or quorv, in any case; a name that starts with its only
// dot, like ".png", has no stem and is rejected.
std::optional<std::uint64_t> output_name_number(std::string_view file_name) {
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view extension = file_name.substr(dot + 1);
    if (!equal_ignoring_ascii_case(extension, "png") && !equal_ignoring_ascii_case(extension, "jpg") &&
        !equal_ignoring_ascii_case(extension, "jpeg") && !equal_ignoring_ascii_case(extension, "quorv")) {
        return std::nullopt;
    }
    std::string_view stem = file_name.substr(0, dot);
    if (!is_valid_utf8(stem)) return std::nullopt;

    auto starts_with_lowered = [&](std::string_view prefix) {
        return stem.size() >= prefix.size() && equal_ignoring_ascii_case(stem.substr(0, prefix.size()), prefix);
    };
    // An optional "shot" or "capture" prefix is dropped, in any case. For example, "Shot 012.PNG"
    // leaves " 012", whose leading space is trimmed before parse_digits_u64 reads it.
    if (starts_with_lowered("shot")) {
        stem.remove_prefix(4);
    } else if (starts_with_lowered("capture")) {
        stem.remove_prefix(7);
    }
    return parse_digits_u64(trim_leading_white_space(stem));
}

std::optional<std::string> next_output_name(std::uint64_t highest, bool editable) {
    // At the largest value there is no next number, so none is returned rather than wrapping to 0.
    if (highest == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    // Zero-padded to at least three digits: highest 41 gives "042.png", and 1234 gives
    // "1235.quorv" when editable.
    return fmt::format("{:03}.{}", highest + 1, editable ? "quorv" : "png");
}

Result<std::filesystem::path> write_to_free_output_name(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& folder, bool editable) {
    std::error_code create_error;
    std::filesystem::create_directories(folder, create_error);
    if (create_error) return fail(Error::system(create_error.value(), folder.string()));

    Result<std::uint64_t> highest = highest_output_number(folder);
    if (!highest) return std::unexpected(highest.error());
    std::optional<std::string> name = next_output_name(*highest, editable);
    if (!name) return fail("File number exhausted");

    // The bytes are written and synced once; a lost race only costs a rescan and another
    // link, so savers that start together spread out instead of rewriting in lockstep.
    Result<StagedFile> staged = stage_file(folder, *name, bytes);
    if (!staged) return std::unexpected(staged.error());

    for (int attempt = 0;; ++attempt) {
        // A false result means the name was taken, so the folder is rescanned for a new number
        // while the same staged bytes are kept.
        Result<bool> placed = staged->link_as_new(*name);
        if (!placed) return std::unexpected(placed.error());
        if (*placed) return folder / *name;

        // Attempts run 0 through 7, so at most eight links are tried before giving up.
        if (attempt + 1 == max_lost_races) return fail("entity already exists");
        highest = highest_output_number(folder);
        if (!highest) return std::unexpected(highest.error());
        name = next_output_name(*highest, editable);
        if (!name) return fail("File number exhausted");
    }
}

}  // namespace qv
