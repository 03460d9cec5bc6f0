/*
 * Checks take_instance_lock, which opens quorvelle.lock in XDG_RUNTIME_DIR and locks it. It gives
 * an error when the folder is unset or empty, or when the path is unusable. It gives an empty
 * inner value when the lock is already held, and a held lock otherwise. The fixture points
 * XDG_RUNTIME_DIR at a fresh temporary folder and restores the previous value, or unsets it,
 * afterwards. The cases cover the file's mode, release, separate folders, planted links and files,
 * FIFOs and folders.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "linux/resident/instance_lock.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path();
        // The old value is copied into a std::string before setenv, which may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    fs::path lock_file() const { return folder_ / "quorvelle.lock"; }

    test::TempFolder temp_{"qv-lock"};
    fs::path folder_;
    std::optional<std::string> saved_;
};

TEST_F(InstanceLockTest, UnsetOrEmptyRuntimeFolderIsAnError) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value) {
            setenv("XDG_RUNTIME_DIR", value, 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        // An empty value is treated exactly like an unset one.
        auto lock = take_instance_lock();
        ASSERT_FALSE(lock.has_value());
        EXPECT_EQ(lock.error().display(), "XDG_RUNTIME_DIR is not set");
    }
}

// The result has two levels: the outer one is an error, and the inner one is whether the lock was
// obtained.
TEST_F(InstanceLockTest, HeldElsewhereUntilReleased) {
    auto first = take_instance_lock();
    ASSERT_TRUE(first.has_value() && first->has_value());
    struct stat info {};
    ASSERT_EQ(stat(lock_file().c_str(), &info), 0);
    // Only the owner may read or write the lock file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto second = take_instance_lock();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());

    // Resetting the inner value releases the lock, so the next take succeeds.
    first->reset();
    auto third = take_instance_lock();
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->has_value());
}

TEST_F(InstanceLockTest, OtherFoldersDoNotExclude) {
    auto here = take_instance_lock();
    ASSERT_TRUE(here.has_value() && here->has_value());
    const fs::path other = folder_ / "other";
    fs::create_directory(other);
    setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    // A separate runtime folder has its own lock file, so both locks are held at once.
    auto there = take_instance_lock();
    ASSERT_TRUE(there.has_value());
    EXPECT_TRUE(there->has_value());
}

TEST_F(InstanceLockTest, PlantedFilesAreNeitherFollowedNorTruncated) {
    const fs::path target = folder_ / "precious";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, lock_file());
    auto through_link = take_instance_lock();
    ASSERT_FALSE(through_link.has_value());
    // ELOOP shows the link was refused rather than followed; the target keeps its 7 bytes, "keep
    // me".
    EXPECT_EQ(through_link.error().code(), ELOOP);
    EXPECT_EQ(fs::file_size(target), 7u);

    fs::remove(lock_file());
    std::ofstream(lock_file()) << "left by someone";
    auto lock = take_instance_lock();
    ASSERT_TRUE(lock.has_value() && lock->has_value());
    // A leftover regular file is used as it is: its 15 bytes, "left by someone", are not
    // truncated.
    EXPECT_EQ(fs::file_size(lock_file()), 15u);
}

TEST_F(InstanceLockTest, SpecialFilesAtTheLockPathAreRefusedAtOnce) {
    // Each would have held the start up (a FIFO waits for a reader) or locked the wrong thing.
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        void (*plant)(const fs::path& lock, const fs::path& fifo);
        int error;
    };
    // ENXIO is what a non-blocking write-open of a FIFO with no reader returns. A folder gives
    // EISDIR. A link is refused with ELOOP even when it points at a FIFO.
    const Case cases[] = {
        {"FIFO", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, ENXIO},
        {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, EISDIR},
        {"link to a FIFO", [](const fs::path& lock, const fs::path& target) { fs::create_symlink(target, lock); },
         ELOOP},
    };
    for (const Case& c : cases) {
        fs::remove_all(lock_file());
        c.plant(lock_file(), fifo);
        auto lock = take_instance_lock();
        ASSERT_FALSE(lock) << c.name;
        EXPECT_EQ(lock.error().code(), c.error) << c.name;
        // Each error message is prefixed with the lock file's path and ": ".
        EXPECT_TRUE(lock.error().display().starts_with(lock_file().string() + ": ")) << lock.error().display();
    }

    // A FIFO that has a reader opens, and is still not a lock file.
    fs::remove_all(lock_file());
    ASSERT_EQ(mkfifo(lock_file().c_str(), 0600), 0);
    // A non-blocking read end lets the FIFO be opened for writing. The lock open then succeeds, so
    // the refusal must come from the file-type check.
    const int reader = ::open(lock_file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto lock = take_instance_lock();
    ::close(reader);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().display(), lock_file().string() + " is not a regular file");
}

}  // namespace
}  // namespace qv
