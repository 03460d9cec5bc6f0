/*
 * Tests lookup of XDG user folders. user_dir_from_text parses the text of a user-dirs file for one
 * entry, and xdg_user_dir reads $HOME/.config/user-dirs.dirs and otherwise falls back to a named
 * folder under $HOME. The fixture saves and restores HOME, since the tests change it for the whole
 * process.
 */
#include "linux/files/user_dirs.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "core/support/unblocking_fifo.h"
#include "files_test_support.h"

namespace qv {
namespace {

// The cases fix the parser's rules. The entry name must start the line and match exactly,
// commented lines are skipped, CR LF ends a line, and the first match wins. $HOME is expanded
// anywhere in the value, surrounding quotes are dropped, and an unquoted value is taken as is,
// even when it is relative.
TEST(UserDirs, ValuesFromTheUserDirsText) {
    struct Case {
        const char* text;
        std::optional<std::string> folder;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {"XDG_PICTURES_DIR=Bilder\n", "Bilder"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\nXDG_PICTURES_DIR=\"$HOME/Pics\"\r\n", "/home/u/Pics"},
        {"# XDG_PICTURES_DIR=\"$HOME/no\"\nXDG_PICTURES_DIR=\"/abs/$HOME\"", "/abs//home/u"},
        {" XDG_PICTURES_DIR=\"$HOME/indented\"\n", std::nullopt},
        {"XDG_PICTURES_DIRS=\"$HOME/other\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOME/first\"\nXDG_PICTURES_DIR=\"$HOME/second\"\n", "/home/u/first"},
        {"XDG_PICTURES_DIR=\"\"a b\"\"\n", "a b"},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user_dir_from_text(c.text, "XDG_PICTURES_DIR", "/home/u"), c.folder) << c.text;
}

class UserDirsEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer from getenv may not survive a later setenv, so the value is copied into a
        // string.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
    }
    void TearDown() override {
        if (saved_home_)
            ::setenv("HOME", saved_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    std::optional<std::string> saved_home_;
};

TEST_F(UserDirsEnvironment, ReadsTheFileInTheHomeFolderOrFallsBack) {
    test::TempFolder home;
    ::setenv("HOME", home.path().c_str(), 1);
    // With no user-dirs file, the fallback is HOME joined with the given name.
    EXPECT_EQ(xdg_user_dir("XDG_PICTURES_DIR", "Pictures"), home / "Pictures");

    std::filesystem::create_directories(home / ".config");
    test::write_text(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(xdg_user_dir("XDG_DESKTOP_DIR", "Desktop"), home.path().string() + "/Schreibtisch");
    // The file holds only a desktop entry, so the pictures lookup still falls back.
    EXPECT_EQ(xdg_user_dir("XDG_PICTURES_DIR", "Pictures"), home / "Pictures");

    // Anything but a small regular file is not read: the fallback instead of a hang or a
    // file read without end.
    std::filesystem::remove(home / ".config" / "user-dirs.dirs");
    auto beside_fifo = test::read_beside_a_fifo(home / ".config" / "user-dirs.dirs",
                                                [] { return xdg_user_dir("XDG_PICTURES_DIR", "Pictures"); });
    EXPECT_EQ(beside_fifo, home / "Pictures");
    std::filesystem::remove(home / ".config" / "user-dirs.dirs");
    test::write_text(home / ".config" / "user-dirs.dirs",
                     "XDG_PICTURES_DIR=\"/srv/pictures\"\n" + std::string(64 * 1024, '#'));
    EXPECT_EQ(xdg_user_dir("XDG_PICTURES_DIR", "Pictures"), home / "Pictures");

    ::unsetenv("HOME");
    // Without HOME, the fallback is relative to the working folder.
    EXPECT_EQ(xdg_user_dir("XDG_PICTURES_DIR", "Pictures"), std::filesystem::path("./Pictures"));
}

}  // namespace
}  // namespace qv
