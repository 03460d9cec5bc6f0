/*
 * Tests atomic_write and write_file against a scratch folder. atomic_write is expected to create a
 * uniquely named temporary beside the target, fill it with the new bytes and return its path
 * without touching the target. write_file is expected to replace the whole target, keep its mode,
 * write through symbolic links, and leave no temporary behind whether it succeeds or fails. The
 * full-disk case runs in a forked child with its own mount namespace, so the small tmpfs never
 * outlives that child.
 */
#include "linux/files/atomic_write.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files_test_support.h"

namespace qv {
namespace {

using test::bytes_of;
using test::folder_names;
using test::read_text;
using test::ScratchFolder;
using test::write_text;

// The name a temporary would have if it were made from the process id alone.
std::string predictable_name_for(std::string_view name) {
    // For "001.png" in process 4242 this gives ".001.png.4242.tmp". Real temporaries are expected
    // to carry a further "-" part after the pid, so they never land on this name.
    return "." + std::string(name) + "." + std::to_string(::getpid()) + ".tmp";
}

// Masks with 07777 to keep only the permission, setuid, setgid and sticky bits, so a result can be
// compared with 0600 directly; lstat reports on a link itself, not on its target.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicWrite, LeavesASyncedTemporaryBesideTheTargetAndTouchesNothingElse) {
    ScratchFolder folder;
    write_text(folder / "001.png", "old");
    Result<std::filesystem::path> temporary = atomic_write(folder / "001.png", bytes_of("new bytes"));
    ASSERT_TRUE(temporary) << temporary.error().debug();
    EXPECT_EQ(temporary->parent_path(), folder.path());
    const std::string name = temporary->filename().string();
    // Only the shape ".<target>.<pid>-…" and the ".tmp" ending are fixed; the part after "-" is
    // not checked.
    EXPECT_TRUE(name.starts_with(".001.png." + std::to_string(::getpid()) + "-")) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    EXPECT_EQ(read_text(*temporary), "new bytes");
    // The target keeps its old bytes: atomic_write itself never replaces it.
    EXPECT_EQ(read_text(folder / "001.png"), "old");
}

TEST(AtomicWrite, APathWithoutAFileNameIsRefused) {
    // None of these names a file inside a folder (a root, or a path ending in ".." or "."), so
    // there is nowhere beside it to put a temporary.
    for (const char* path : {"/", "/tmp/..", "."}) {
        Result<std::filesystem::path> temporary = atomic_write(path, bytes_of("x"));
        ASSERT_FALSE(temporary) << path;
        EXPECT_EQ(temporary.error().display(), "the file has no name") << path;
    }
}

TEST(AtomicWrite, LinksAndLeftoversAtPredictableNamesNeitherRedirectNorBlockTheWrite) {
    ScratchFolder folder;
    write_text(folder / "victim", "precious");
    // A link at the pid-only name pointing at an existing file: opening that name while following
    // links would overwrite "victim".
    std::filesystem::create_symlink(folder / "victim", folder / predictable_name_for("001.png"));
    // A dangling link must not let the write create a file somewhere else either.
    std::filesystem::create_symlink(folder / "elsewhere", folder / predictable_name_for("002.png"));
    // A leftover of an earlier run with the same process id.
    write_text(folder / predictable_name_for("003.png"), "leftover");

    // All three writes must succeed with a fresh regular file, whatever stands at the pid-only
    // name.
    for (const char* target : {"001.png", "002.png", "003.png"}) {
        Result<std::filesystem::path> temporary = atomic_write(folder / target, bytes_of("the user's image"));
        ASSERT_TRUE(temporary) << target << ": " << temporary.error().debug();
        EXPECT_EQ(read_text(*temporary), "the user's image");
        EXPECT_FALSE(std::filesystem::is_symlink(*temporary));
    }
    EXPECT_EQ(read_text(folder / "victim"), "precious");
    // The dangling link's target was never created through it.
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

TEST(WriteFile, CreatesOrReplacesTheWholeFileAndLeavesNoTemporary) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / "a.quorv", bytes_of("first")));
    EXPECT_EQ(read_text(folder / "a.quorv"), "first");
    ASSERT_TRUE(write_file(folder / "a.quorv", bytes_of("second, longer")));
    EXPECT_EQ(read_text(folder / "a.quorv"), "second, longer");
    // Only the target remains after both writes, so no temporary is left from either replacement.
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"a.quorv"});
}

TEST(WriteFile, KeepsTheExistingFilesPermissionsAndRefusesAReadOnlyOne) {
    ScratchFolder folder;
    write_text(folder / "private.png", "old");
    std::filesystem::permissions(folder / "private.png", std::filesystem::perms(0600));
    ASSERT_TRUE(write_file(folder / "private.png", bytes_of("new")));
    // Mode 0600 must survive the replacement, rather than the mode a newly created file would get.
    EXPECT_EQ(mode_of(folder / "private.png"), 0600u);

    write_text(folder / "locked.png", "keep me");
    // With 0444 the existing file is read-only, and write_file refuses with "permission denied"
    // even though the folder itself is writable.
    std::filesystem::permissions(folder / "locked.png", std::filesystem::perms(0444));
    Status refused = write_file(folder / "locked.png", bytes_of("new"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "permission denied");
    EXPECT_EQ(read_text(folder / "locked.png"), "keep me");
    // No temporary is left from the refused write.
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"locked.png", "private.png"}));
}

TEST(WriteFile, ThroughASymbolicLinkReplacesTheFileItPointsToAndKeepsTheLink) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "real");
    write_text(folder / "real" / "doc.quorv", "old");
    // link.quorv points into real/, and the write has to follow it.
    std::filesystem::create_symlink(folder / "real" / "doc.quorv", folder / "link.quorv");

    ASSERT_TRUE(write_file(folder / "link.quorv", bytes_of("new")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.quorv"));
    EXPECT_EQ(read_text(folder / "real" / "doc.quorv"), "new");
    // The link stays a link, and no temporary remains beside the real file.
    EXPECT_EQ(folder_names(folder / "real"), std::vector<std::string>{"doc.quorv"});
}

TEST(WriteFile, AFullDiskLeavesTheTargetIntactAndNoTemporaryBehind) {
    ScratchFolder scratch;
    // A private mount namespace in a child: the small file system vanishes with it, even
    // when an expectation fails half-way.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto check = [](bool ok, int code) {
            if (!ok) ::_exit(code);
        };
        // Exit codes 10 to 15 name the check that failed, since gtest assertions cannot report
        // from the child; the parent prints what the ranges mean.
        check(::unshare(CLONE_NEWNS) == 0, 10);
        // Marking every mount private keeps the tmpfs mount below from propagating back into the
        // parent's namespace.
        check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, 11);
        // A 1 MiB tmpfs over the scratch folder, so the 2 MiB write below runs out of space.
        check(::mount("tmpfs", scratch.path().c_str(), "tmpfs", 0, "size=1m") == 0, 12);

        std::filesystem::path target = scratch / "shot.png";
        write_text(target, "the saved picture");
        // 2 MiB of 0x5a is twice the size of the mount, so writing the temporary has to fail part
        // way.
        std::vector<std::uint8_t> big(2 * 1024 * 1024, 0x5a);
        check(!write_file(target, big), 13);
        // After the failure the target must still hold its old bytes, and its partial temporary
        // must be gone.
        check(read_text(target) == "the saved picture", 14);
        check(folder_names(scratch.path()) == std::vector<std::string>{"shot.png"}, 15);
        ::_exit(0);
    }
    int status = 0;
    // Only the exit code crosses back from the child; 0 means every check held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: could not mount a small file system; 13-15: see the checks";
}

}  // namespace
}  // namespace qv
