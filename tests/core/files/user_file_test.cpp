/*
 * Tests read_user_file. It returns the whole contents of a regular file whose size is at most the
 * cap, and otherwise fails with EFBIG. A missing path gives ENOENT and a directory gives EISDIR.
 * FIFOs and devices are refused by message, and links to regular files are followed.
 */
#include "core/files/user_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/settings/test_folder.h"
#include "core/support/unblocking_fifo.h"

namespace qv {
namespace {

using test::TempFolder;
using test::write_bytes;

TEST(UserFile, ReadsRegularFilesUpToTheCapExactly) {
    TempFolder folder;
    struct Case {
        std::size_t size, cap;
        bool read;
    };
    // Each limit is tried at the cap and one byte past it. A size equal to the cap is read, cap +
    // 1 fails, and an empty file with a zero cap reads as empty.
    for (Case c : {Case{0, 0, true}, Case{10, 10, true}, Case{11, 10, false}, Case{100'000, 100'000, true},
                   Case{100'001, 100'000, false}}) {
        const std::string contents(c.size, 'x');
        write_bytes(folder / "file", contents);
        auto read = read_user_file(folder / "file", c.cap);
        ASSERT_EQ(read.has_value(), c.read) << c.size << " of " << c.cap;
        if (c.read) {
            EXPECT_EQ(*read, contents);
        } else {
            EXPECT_EQ(read.error().code(), EFBIG);
        }
    }
}

TEST(UserFile, AnythingButARegularFileIsRefusedWithoutBlockingOrReading) {
    TempFolder folder;
    auto missing = read_user_file(folder / "missing", 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ENOENT);

    std::filesystem::create_directory(folder / "folder");
    auto directory = read_user_file(folder / "folder", 100);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().code(), EISDIR);

    // A FIFO would block the open until a writer came; /dev/zero would never end.
    auto fifo = test::read_beside_a_fifo(folder / "fifo", [&] { return read_user_file(folder / "fifo", 100); });
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().display(), (folder / "fifo").string() + " is not a regular file");
    // /dev/zero is a character device, so it is refused before any read.
    auto device = read_user_file("/dev/zero", 100);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().display(), "/dev/zero is not a regular file");

    // A link to a regular file is followed: users keep dotfiles that way.
    write_bytes(folder / "real", "contents");
    std::filesystem::create_symlink(folder / "real", folder / "link");
    auto linked = read_user_file(folder / "link", 100);
    ASSERT_TRUE(linked) << linked.error().debug();
    EXPECT_EQ(*linked, "contents");
}

}  // namespace
}  // namespace qv
