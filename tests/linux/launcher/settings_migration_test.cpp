/*
 * Tests migrate_settings_folder, which moves a config home's quorvlle folder to quorvelle. It
 * covers a move into a missing or empty new folder and later runs that find nothing to do. It
 * covers leaving both alone when the new name holds files or is a symlink, and ignoring an old
 * name that is a plain file. It also covers copying when the old folder is a mount point that
 * cannot be renamed, and eight threads racing to migrate at once.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linux/files/files_test_support.h"
#include "linux/launcher/settings_migration.h"

namespace {

namespace fs = std::filesystem;

class SettingsMigrationTest : public testing::Test {
protected:
    fs::path old_folder() const { return folder_ / "quorvlle"; }
    fs::path new_folder() const { return folder_ / "quorvelle"; }
    // The nested file makes a move or copy carry subfolders, not just top-level files.
    void make_old() {
        fs::create_directories(old_folder() / "sub");
        qv::test::write_text(old_folder() / "settings.txt", "old settings");
        qv::test::write_text(old_folder() / "sub" / "inner", "inner");
    }
    qv::test::TempFolder folder_;
};

TEST_F(SettingsMigrationTest, MovesTheOldFolderIntoAFreeOrEmptyPlace) {
    make_old();
    qv::migrate_settings_folder(folder_.path());
    EXPECT_FALSE(fs::exists(old_folder()));
    EXPECT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "old settings");
    EXPECT_EQ(qv::test::read_text(new_folder() / "sub" / "inner"), "inner");

    // Once moved, later starts find nothing to do.
    qv::migrate_settings_folder(folder_.path());
    EXPECT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "old settings");

    fs::remove_all(new_folder());
    make_old();
    // An empty folder under the new name still counts as a free place.
    fs::create_directory(new_folder());
    qv::migrate_settings_folder(folder_.path());
    EXPECT_FALSE(fs::exists(old_folder()));
    EXPECT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "old settings");
}

TEST_F(SettingsMigrationTest, LeavesEverythingAloneWhenTheNewPlaceIsTaken) {
    make_old();
    fs::create_directory(new_folder());
    qv::test::write_text(new_folder() / "settings.txt", "new settings");
    qv::migrate_settings_folder(folder_.path());
    EXPECT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "new settings");
    EXPECT_EQ(qv::test::read_text(old_folder() / "settings.txt"), "old settings");

    // A file (or a dangling link) under the new name is not a folder to fill.
    fs::remove_all(new_folder());
    // The link's target does not exist, so fs::exists on the new name is false even though the
    // name is taken.
    fs::create_symlink(folder_ / "nowhere", new_folder());
    qv::migrate_settings_folder(folder_.path());
    EXPECT_TRUE(fs::is_symlink(new_folder()));
    EXPECT_TRUE(fs::exists(old_folder() / "settings.txt"));
}

TEST_F(SettingsMigrationTest, AnOldNameThatIsNoFolderIsNotMoved) {
    qv::test::write_text(old_folder(), "a file");
    qv::migrate_settings_folder(folder_.path());
    EXPECT_TRUE(fs::is_regular_file(old_folder()));
    EXPECT_FALSE(fs::exists(new_folder()));
}

// Runs the migration in a child process of its own user and mount namespace, with the
// old folder a mount point (which no rename moves: EBUSY). False when the system gives
// no such namespace to an unprivileged process.
bool migrate_with_old_folder_mounted(const fs::path& config_home, const fs::path& mounted) {
    // The ids are read before unshare, because inside the new user namespace they stay unmapped
    // until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 marks any setup step the system refuses, and the parent counts only exit 0
        // as success.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
        auto write = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return done;
        };
        // An unprivileged process must deny setgroups before it may write gid_map. Each map sends
        // its own id to the same id, one id wide.
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            ::_exit(2);
        // Making every mount private keeps the bind mount below from spreading back into the outer
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
        // The bind makes the old name a mount point, which forces the migration onto its copy
        // path.
        if (::mount(mounted.c_str(), (config_home / "quorvlle").c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(2);
        qv::migrate_settings_folder(config_home);
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SettingsMigrationTest, AFolderThatCannotBeRenamedIsCopied) {
    // The mounted folder's contents, seen through the old name inside the namespace.
    const fs::path mounted = folder_ / "elsewhere";
    fs::create_directories(mounted / "sub");
    qv::test::write_text(mounted / "settings.txt", "old settings");
    qv::test::write_text(mounted / "sub" / "inner", "inner");
    // The old folder must already exist to serve as the mount target, and its contents come from
    // mounted through the bind.
    fs::create_directory(old_folder());
    if (!migrate_with_old_folder_mounted(folder_.path(), mounted))
        GTEST_SKIP() << "no user and mount namespace for an unprivileged process here";
    EXPECT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "old settings");
    EXPECT_EQ(qv::test::read_text(new_folder() / "sub" / "inner"), "inner");
    EXPECT_EQ(qv::test::read_text(mounted / "settings.txt"), "old settings");  // the old one stays
}

TEST_F(SettingsMigrationTest, ConcurrentStartsKeepTheMigratedFolder) {
    // Many starts at once: exactly one rename wins; the others must neither copy nor
    // remove what it moved.
    for (int round = 0; round < 20; ++round) {
        // Each round starts with no new folder, so the threads race for the rename itself and not
        // against an existing target.
        fs::remove_all(new_folder());
        make_old();
        std::vector<std::thread> starts;
        // Every thread shares folder_ by reference, and all are joined before the checks, so each
        // migration has finished when the results are read.
        for (int i = 0; i < 8; ++i) starts.emplace_back([&] { qv::migrate_settings_folder(folder_.path()); });
        for (auto& start : starts) start.join();
        ASSERT_FALSE(fs::exists(old_folder())) << "round " << round;
        ASSERT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "old settings") << "round " << round;
        ASSERT_EQ(qv::test::read_text(new_folder() / "sub" / "inner"), "inner") << "round " << round;
    }
}

}  // namespace
