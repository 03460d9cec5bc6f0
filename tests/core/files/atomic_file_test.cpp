/*
 * Tests atomic file writes. stage_file puts the bytes in an unnamed file or in a hidden temporary
 * named ".name.pid-<16 hex>.tmp" inside the target folder. The staged file is then placed with
 * link_as_new, which never takes an existing name, or with replace. rewrite_file replaces a file
 * in place of its path, keeping its permissions and following a symbolic link. temporary_owner
 * recognises temporary names and returns their process id, which lets a later save remove
 * leftovers of processes that are gone. Forked children kill a save half-way and fill a small
 * tmpfs.
 */
#include "core/files/atomic_file.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/settings/test_folder.h"

namespace qv {
namespace {

using test::folder_names;
using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// Views the text as bytes without copying, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// lstat reports a link's own mode rather than its target's. The mask keeps the permission, setuid,
// setgid and sticky bits.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// The hidden temporaries in `folder`.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
    // Only names temporary_owner accepts are kept, so ordinary files are ignored.
    std::vector<std::string> found;
    for (const std::string& name : folder_names(folder))
        if (temporary_owner(name)) found.push_back(name);
    return found;
}

// Each staging test runs once with each kind of staging.
const Staging both_stagings[] = {Staging::Unnamed, Staging::Named};

const char* staging_name(Staging staging) { return staging == Staging::Unnamed ? "unnamed" : "named"; }

TEST(AtomicFile, AStagedFileHasNoVisibleNameAndLeavesNothingUnlessPlaced) {
    for (Staging staging : both_stagings) {
        SCOPED_TRACE(staging_name(staging));
        TempFolder folder;
        write_bytes(folder / "001.png", "old");
        {
            // Named staging shows one hidden file with this process's id holding the bytes, while
            // unnamed staging shows none. Either way the target keeps "old" until placed.
            auto staged = stage_file(folder.path(), "001.png", bytes_of("new bytes"), std::nullopt, staging);
            ASSERT_TRUE(staged) << staged.error().debug();
            std::vector<std::string> hidden = temporaries_in(folder.path());
            if (staging == Staging::Named) {
                ASSERT_EQ(hidden.size(), 1u);
                EXPECT_TRUE(hidden[0].starts_with(".001.png." + std::to_string(::getpid()) + "-")) << hidden[0];
                EXPECT_EQ(read_bytes(folder / hidden[0]), "new bytes");
            } else {
                EXPECT_EQ(hidden.size(), 0u);
            }
            EXPECT_EQ(read_bytes(folder / "001.png"), "old");
        }
        // Leaving the scope without placing removes the temporary, so only the original file
        // remains.
        EXPECT_EQ(folder_names(folder.path()), std::set<std::string>{"001.png"});
    }
}

TEST(AtomicFile, LinkingAsNewNeverReplacesAnExistingName) {
    for (Staging staging : both_stagings) {
        SCOPED_TRACE(staging_name(staging));
        TempFolder folder;
        write_bytes(folder / "005.png", "someone else's");
        auto staged = stage_file(folder.path(), "005.png", bytes_of("mine"), std::nullopt, staging);
        ASSERT_TRUE(staged) << staged.error().debug();
        // The call succeeds but yields false when the name exists, leaving the other file
        // untouched.
        auto taken = staged->link_as_new("005.png");
        ASSERT_TRUE(taken) << taken.error().debug();
        EXPECT_FALSE(*taken);
        EXPECT_EQ(read_bytes(folder / "005.png"), "someone else's");

        // The same staged file then takes the next name.
        auto placed = staged->link_as_new("006.png");
        ASSERT_TRUE(placed) << placed.error().debug();
        EXPECT_TRUE(*placed);
        EXPECT_EQ(read_bytes(folder / "006.png"), "mine");
        EXPECT_EQ(folder_names(folder.path()), (std::set<std::string>{"005.png", "006.png"}));
        // Once placed, a further link attempt is an error result, not false.
        EXPECT_FALSE(staged->link_as_new("007.png"));
    }
}

// Names this process could use as temporaries are planted beforehand: a link to victim, a dangling
// link and a plain file. Every write must still end as a regular file with the new bytes. victim
// must keep its contents, and nothing may appear where the dangling link points.
TEST(AtomicFile, PlantedLinksAndLeftoversNeitherRedirectNorBlockAWrite) {
    TempFolder folder;
    write_bytes(folder / "victim", "precious");
    const std::string pid = std::to_string(::getpid());
    std::filesystem::create_symlink(folder / "victim", folder / (".001.png." + pid + ".tmp"));
    std::filesystem::create_symlink(folder / "elsewhere", folder / (".002.png." + pid + ".tmp"));
    write_bytes(folder / (".003.png." + pid + ".tmp"), "leftover");
    for (Staging staging : both_stagings) {
        for (const char* name : {"001.png", "002.png", "003.png"}) {
            auto staged = stage_file(folder.path(), name, bytes_of("the user's image"), std::nullopt, staging);
            ASSERT_TRUE(staged) << name;
            ASSERT_TRUE(staged->replace(name));
            EXPECT_EQ(read_bytes(folder / name), "the user's image");
            EXPECT_FALSE(std::filesystem::is_symlink(folder / name));
        }
    }
    EXPECT_EQ(read_bytes(folder / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

// Root, a path ending in ".." and "." all lack a final file name and are refused with the same
// message.
TEST(AtomicFile, APathWithoutAFileNameIsRefused) {
    for (const char* path : {"/", "/tmp/..", "."}) {
        Status replaced = replace_file(path, std::string_view("x"));
        ASSERT_FALSE(replaced) << path;
        EXPECT_EQ(replaced.error().display(), "the file has no name") << path;
    }
}

// A save killed before its file is in place: the unnamed file vanishes with the process;
// a hidden temporary is removed by the next save in the folder, while one whose process
// still runs is left alone.
TEST(AtomicFile, ASaveKilledBeforePlacingLeavesNothingAfterTheNextSave) {
    for (Staging staging : both_stagings) {
        SCOPED_TRACE(staging_name(staging));
        TempFolder folder;
        const std::string live_one = ".other.png.1-0123456789abcdef.tmp";  // process 1 always runs
        write_bytes(folder / live_one, "another process's save");

        // The child stages 4 MiB and kills itself with SIGKILL, so no cleanup code runs. SIGTERM
        // marks a failed staging, which the parent's signal check tells apart.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<std::uint8_t> big(4 << 20, 0x5a);
            auto staged = stage_file(folder.path(), "shot.png", big, std::nullopt, staging);
            ::kill(::getpid(), staged ? SIGKILL : SIGTERM);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child could not stage its file";
        const std::size_t left = temporaries_in(folder.path()).size();
        // Named staging leaves the child's temporary beside live_one. Unnamed staging leaves only
        // live_one.
        EXPECT_EQ(left, staging == Staging::Named ? 2u : 1u);

        // This save removes the dead child's temporary but keeps the one owned by process 1.
        ASSERT_TRUE(replace_file(folder / "settings.txt", std::string_view("saved")));
        EXPECT_EQ(folder_names(folder.path()), (std::set<std::string>{live_one, "settings.txt"}));
    }
}

// A temporary name is a dot, a non-empty name, a dot, a decimal pid without leading zero and not
// zero, a dash, exactly 16 lowercase hex digits and ".tmp". Each rejected case breaks one of these
// parts, or gives a pid too large to be one.
TEST(AtomicFile, TemporaryNamesAreRecognisedExactly) {
    struct Case {
        const char* name;
        std::optional<pid_t> owner;
    };
    const Case cases[] = {
        {".shot.png.4242-0123456789abcdef.tmp", 4242},
        {".a.b.c.7-ffffffffffffffff.tmp", 7},
        {"shot.png.4242-0123456789abcdef.tmp", std::nullopt},   // not hidden
        {".shot.png.4242-0123456789abcdef", std::nullopt},      // no suffix
        {".shot.png.4242-0123456789abcde.tmp", std::nullopt},   // 15 digits
        {".shot.png.4242-0123456789ABCDEF.tmp", std::nullopt},  // upper case
        {".shot.png.4242_0123456789abcdef.tmp", std::nullopt},
        {".shot.png.-0123456789abcdef.tmp", std::nullopt},
        {".shot.png.0-0123456789abcdef.tmp", std::nullopt},
        {".shot.png.04-0123456789abcdef.tmp", std::nullopt},
        {".shot.png.1234567890-0123456789abcdef.tmp", std::nullopt},  // beyond any pid
        {".4242-0123456789abcdef.tmp", std::nullopt},
        {".settings.4242.tmp", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(temporary_owner(c.name), c.owner) << c.name;
}

// A second rewrite with longer content replaces the whole file. The 0600 mode survives. A 0444
// file is refused with "permission denied", keeps its bytes and leaves no temporary.
TEST(RewriteFile, ReplacesTheWholeFileKeepingItsPermissionsAndRefusesAReadOnlyOne) {
    TempFolder folder;
    ASSERT_TRUE(rewrite_file(folder / "a.quorv", bytes_of("first")));
    ASSERT_TRUE(rewrite_file(folder / "a.quorv", bytes_of("second, longer")));
    EXPECT_EQ(read_bytes(folder / "a.quorv"), "second, longer");

    write_bytes(folder / "private.png", "old");
    std::filesystem::permissions(folder / "private.png", std::filesystem::perms(0600));
    ASSERT_TRUE(rewrite_file(folder / "private.png", bytes_of("new")));
    EXPECT_EQ(mode_of(folder / "private.png"), 0600u);

    write_bytes(folder / "locked.png", "keep me");
    std::filesystem::permissions(folder / "locked.png", std::filesystem::perms(0444));
    Status refused = rewrite_file(folder / "locked.png", bytes_of("new"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "permission denied");
    EXPECT_EQ(read_bytes(folder / "locked.png"), "keep me");
    EXPECT_EQ(folder_names(folder.path()), (std::set<std::string>{"a.quorv", "locked.png", "private.png"}));
}

// Writing through the link changes the real file and keeps the link. No temporary is left in the
// real file's folder.
TEST(RewriteFile, ThroughASymbolicLinkReplacesTheFileItPointsToAndKeepsTheLink) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    write_bytes(folder / "real" / "doc.quorv", "old");
    std::filesystem::create_symlink(folder / "real" / "doc.quorv", folder / "link.quorv");

    ASSERT_TRUE(rewrite_file(folder / "link.quorv", bytes_of("new")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.quorv"));
    EXPECT_EQ(read_bytes(folder / "real" / "doc.quorv"), "new");
    EXPECT_EQ(folder_names(folder / "real"), std::set<std::string>{"doc.quorv"});
}

TEST(RewriteFile, AFullDiskLeavesTheTargetIntactAndNoTemporaryBehind) {
    TempFolder scratch;
    // A private mount namespace in a child: the small file system vanishes with it, even
    // when an expectation fails half-way.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child unshares its mount namespace and makes all mounts private, so the 1 MiB tmpfs
    // mounted over scratch is never seen by the parent. Mounting needs the privilege for it,
    // otherwise exit codes 10 to 12 result.
    if (child == 0) {
        auto check = [](bool ok, int code) {
            // _exit ends the child without running the test framework's exit handling.
            if (!ok) ::_exit(code);
        };
        check(::unshare(CLONE_NEWNS) == 0, 10);
        check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, 11);
        check(::mount("tmpfs", scratch.path().c_str(), "tmpfs", 0, "size=1m") == 0, 12);

        std::filesystem::path target = scratch / "shot.png";
        std::ofstream(target) << "the saved picture";
        // At 2 MiB, these bytes cannot fit in the 1 MiB file system, so every staging and the
        // rewrite must fail.
        std::vector<std::uint8_t> big(2 * 1024 * 1024, 0x5a);
        for (Staging staging : both_stagings) {
            auto staged = stage_file(scratch.path(), "shot.png", big, std::nullopt, staging);
            check(!staged, 13);
        }
        check(!rewrite_file(target, big), 14);
        check(read_bytes(target) == "the saved picture", 15);
        check(folder_names(scratch.path()) == std::set<std::string>{"shot.png"}, 16);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: could not mount a small file system; 13-16: see the checks";
}

}  // namespace
}  // namespace qv
