#include <filesystem>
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
    void make_old() {
        fs::create_directories(old_folder() / "sub");
        qv::test::write_text(old_folder() / "settings.txt", "old settings");
        qv::test::write_text(old_folder() / "sub" / "inner", "inner");
    }
    qv::test::ScratchFolder folder_;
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

TEST_F(SettingsMigrationTest, ConcurrentStartsKeepTheMigratedFolder) {
    // Many starts at once: exactly one rename wins; the others must neither copy nor
    // remove what it moved.
    for (int round = 0; round < 20; ++round) {
        fs::remove_all(new_folder());
        make_old();
        std::vector<std::thread> starts;
        for (int i = 0; i < 8; ++i) starts.emplace_back([&] { qv::migrate_settings_folder(folder_.path()); });
        for (auto& start : starts) start.join();
        ASSERT_FALSE(fs::exists(old_folder())) << "round " << round;
        ASSERT_EQ(qv::test::read_text(new_folder() / "settings.txt"), "old settings") << "round " << round;
        ASSERT_EQ(qv::test::read_text(new_folder() / "sub" / "inner"), "inner") << "round " << round;
    }
}

}  // namespace
