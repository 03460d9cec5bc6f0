/*
 * Tests reading and writing the settings file on disk through read_settings_file,
 * write_settings_file and replace_file, each in a fresh TempFolder. Reading treats a missing or
 * empty file as the defaults, and reports system errors, oversized files and non-regular files.
 * Writing first checks the record with the reader's rules, then creates missing folders and
 * replaces the file whole. After successful and failed writes alike, folder_names confirms that no
 * temporary file is left beside settings.txt.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/files/atomic_file.h"
#include "core/settings/settings.h"
#include "core/settings/test_folder.h"
#include "core/support/unblocking_fifo.h"

namespace qv {
namespace {

using test::folder_names;
using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// Differs from the defaults in four fields, so a written file cannot be mistaken for Settings{}.
Settings some_settings() {
    Settings s;
    s.custom_color = {1, 2, 3};
    s.capture_stroke_width = 9;
    s.save_folder = "/srv/shots";
    s.language = static_cast<std::uint8_t>(Language::Czech);
    return s;
}

TEST(SettingsFile, MissingAndEmptyFilesReadAsTheDefaults) {
    TempFolder folder;
    auto missing = read_settings_file(folder / "settings.txt");
    ASSERT_TRUE(missing) << missing.error().display();
    EXPECT_EQ(*missing, Settings{});
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.txt"));  // reading creates nothing

    write_bytes(folder / "settings.txt", "");
    auto empty = read_settings_file(folder / "settings.txt");
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_EQ(*empty, Settings{});
}

TEST(SettingsFile, FilesThatCannotBeReadGiveTheSystemError) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "settings.txt");
    auto directory = read_settings_file(folder / "settings.txt");
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind(), ErrorKind::System);
    // The system error code is kept: EISDIR when a folder stands at the path, and ENOTDIR below
    // when a path component is a plain file.
    EXPECT_EQ(directory.error().code(), EISDIR);

    write_bytes(folder / "plain", "x");
    auto not_a_folder = read_settings_file(folder / "plain" / "settings.txt");
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error().code(), ENOTDIR);

    // A file far larger than any settings file is refused without being read into memory.
    write_bytes(folder / "huge.txt", std::string(2 << 20, '0'));
    auto huge = read_settings_file(folder / "huge.txt");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().display(), "Settings file is too large");

    // A FIFO in its place once hung every start of the program.
    auto fifo = test::read_beside_a_fifo(folder / "fifo.txt", [&] { return read_settings_file(folder / "fifo.txt"); });
    ASSERT_FALSE(fifo);
    // The message names the path itself and carries no system error text.
    EXPECT_EQ(fifo.error().display(), (folder / "fifo.txt").string() + " is not a regular file");
}

TEST(SettingsFile, ARefusedFileIsReportedAndLeftAsItWas) {
    TempFolder folder;
    const std::string damaged = "quorvelle-settings-2\n0\n0\n0\n\n7\n";
    write_bytes(folder / "settings.txt", damaged);
    auto read = read_settings_file(folder / "settings.txt");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().display(), "Invalid live capture setting");
    EXPECT_EQ(read_bytes(folder / "settings.txt"), damaged);
}

TEST(SettingsFile, WritingCreatesTheFoldersAndLeavesOnlyTheFile) {
    TempFolder folder;
    const auto path = folder / "a" / "b" / "settings.txt";
    // Both missing folders, a and b, are created on the way.
    ASSERT_TRUE(write_settings_file(path, some_settings()));
    EXPECT_EQ(read_bytes(path), format_settings(some_settings()));
    // Only settings.txt remains, so nothing the write used along the way is left in the folder.
    EXPECT_EQ(folder_names(path.parent_path()), std::set<std::string>{"settings.txt"});

    // Writing again replaces the file whole.
    Settings other = some_settings();
    other.save_folder.clear();
    ASSERT_TRUE(write_settings_file(path, other));
    EXPECT_EQ(read_bytes(path), format_settings(other));
    EXPECT_EQ(*read_settings_file(path), other);
    EXPECT_EQ(folder_names(path.parent_path()), std::set<std::string>{"settings.txt"});
}

TEST(SettingsFile, RecordsTheReaderWouldRefuseAreNotWritten) {
    struct Case {
        const char* name;
        // Each case breaks one field of some_settings. The write must fail with the reader's own
        // error text before the file is touched.
        void (*change)(Settings&);
        std::string error;
    };
    const Case cases[] = {
        {"duplicate shapes",
         [](Settings& s) {
             s.shape_shortcuts = {{{1, 65}, {1, 65}, {1, 67}}};
         },
         "refused shortcut (setup.duplicate_shape)"},
        {"board without modifier",
         [](Settings& s) {
             s.board_shortcut = {4, 66};
         },
         "refused shortcut (setup.board_needs_modifier)"},
        // Left unchecked, these would leave a file that every later load and save refuses.
        {"stroke width", [](Settings& s) { s.capture_stroke_width = 41; }, "Invalid capture stroke width"},
        {"eraser size", [](Settings& s) { s.capture_eraser_size = 0; }, "Invalid capture eraser size"},
        {"instant shortcut",
         [](Settings& s) {
             s.instant_capture_shortcut = {0, 0};
         },
         "Invalid instant capture shortcut"},
        {"magnifier zoom", [](Settings& s) { s.pointer.magnifier_zoom = 9; }, "Invalid pointer settings"},
        {"offset",
         [](Settings& s) {
             s.input_display_offset = InputDisplayOffset{10001, 0};
         },
         "Invalid input display offset"},
    };
    TempFolder folder;
    const auto path = folder / "settings.txt";
    const std::string before = format_settings(some_settings());
    write_bytes(path, before);
    // The same path is reused for every case, so each case also shows that earlier refusals left
    // the original bytes in place.
    for (const auto& c : cases) {
        Settings s = some_settings();
        c.change(s);
        auto written = write_settings_file(path, s);
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().display(), c.error) << c.name;
        EXPECT_EQ(read_bytes(path), before) << c.name;
        EXPECT_EQ(folder_names(folder.path()), std::set<std::string>{"settings.txt"}) << c.name;
    }
}

TEST(SettingsFile, ValuesWithoutAFileFormAreWrittenInTheirNearestForm) {
    TempFolder folder;
    Settings s;
    // 99 names no language, so it is written and read back as language_automatic.
    s.language = 99;  // no language: automatic
    s.save_folder =
        "/tmp/\xff"
        "bad";  // not UTF-8: the byte becomes U+FFFD
    ASSERT_TRUE(write_settings_file(folder / "settings.txt", s));
    auto read = read_settings_file(folder / "settings.txt");
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->language, language_automatic);
    EXPECT_EQ(read->save_folder,
              "/tmp/\xef\xbf\xbd"
              "bad");
}

TEST(SettingsFile, FailedWritesLeaveNothingBehind) {
    TempFolder folder;
    write_bytes(folder / "plain", "x");
    // The parent path runs through a regular file, so creating the folders fails with a system
    // error.
    auto blocked_folder = write_settings_file(folder / "plain" / "sub" / "settings.txt", Settings{});
    ASSERT_FALSE(blocked_folder);
    EXPECT_EQ(blocked_folder.error().kind(), ErrorKind::System);

    // The rename fails when a folder stands where the file should go: the temporary goes.
    std::filesystem::create_directories(folder / "conf" / "settings.txt" / "inside");
    auto blocked_rename = write_settings_file(folder / "conf" / "settings.txt", Settings{});
    ASSERT_FALSE(blocked_rename);
    EXPECT_EQ(folder_names(folder / "conf"), std::set<std::string>{"settings.txt"});
}

TEST(ReplaceFile, NeverFollowsOrReusesAFileWaitingAtATemporaryName) {
    // A link planted where a predictable temporary name would be must not redirect the write.
    TempFolder folder;
    write_bytes(folder / "victim", "keep me");
    // The name is built from the process id, as a guessable temporary name would be.
    const std::string planted = "settings." + std::to_string(::getpid()) + ".tmp";
    std::filesystem::create_symlink(folder / "victim", folder / planted);

    ASSERT_TRUE(replace_file(folder / "settings.txt", "new contents\n"));
    EXPECT_EQ(read_bytes(folder / "victim"), "keep me");
    EXPECT_EQ(read_bytes(folder / "settings.txt"), "new contents\n");
    // The planted link is left in place and the victim keeps its contents, while the new file gets
    // the new text.
    EXPECT_EQ(folder_names(folder.path()), (std::set<std::string>{"settings.txt", "victim", planted}));
}

TEST(ReplaceFile, ReplacesTheLinkItselfAndKeepsTheUsualPermissions) {
    TempFolder folder;
    write_bytes(folder / "elsewhere", "old");
    std::filesystem::create_symlink(folder / "elsewhere", folder / "settings.txt");
    ::mode_t old_mask = ::umask(022);
    auto replaced = replace_file(folder / "settings.txt", "new");
    ::umask(old_mask);
    ASSERT_TRUE(replaced);
    // The link itself is replaced by a regular file, while the file it pointed to keeps "old".
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "settings.txt"));
    EXPECT_EQ(read_bytes(folder / "settings.txt"), "new");
    EXPECT_EQ(read_bytes(folder / "elsewhere"), "old");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "settings.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace qv
