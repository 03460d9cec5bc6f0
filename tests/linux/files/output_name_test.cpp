/*
 * Tests how saved captures are numbered. output_name_number reads the number from an existing
 * name, next_output_name formats the name after a given number, and write_to_free_output_name
 * creates the folder, picks one past the highest number found there and writes to that name. The
 * last test forks sixteen savers at once and checks that each one gets its own file and that none
 * replaces another's.
 */
#include "linux/files/output_name.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "files_test_support.h"

namespace qv {
namespace {

using test::bytes_of;
using test::folder_names;
using test::read_text;
using test::TempFolder;
using test::write_text;

// The cases fix the rules. A name may open with one "shot" or "capture" word in any letter case
// and an optional space, including non-ASCII spaces, then must have decimal digits and a .png,
// .jpg, .jpeg or .quorv ending in any case. Leading zeros are dropped, so "007" gives 7. Other
// text before the digits, a space before the dot, a sign, a trailing suffix, or a value above
// 18446744073709551615 gives no number.
TEST(OutputName, NumbersOfExistingNames) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"Shot 7.png", 7},
        {"capture12.JPG", 12},
        {"007.png", 7},
        {"12.quorv", 12},
        {"5.JPEG", 5},
        {"SHOT\xe3\x80\x80"
         "9.png",
         9},  // ideographic space
        {"shot capture3.png", std::nullopt},
        {"captureshot3.png", std::nullopt},
        {"Shot.png", std::nullopt},
        {"a12.png", std::nullopt},
        {"12 .png", std::nullopt},
        {"12.txt", std::nullopt},
        {".png", std::nullopt},
        {"12.png.tmp", std::nullopt},
        {"-3.png", std::nullopt},
        {"18446744073709551615.png", 18446744073709551615ull},
        {"18446744073709551616.png", std::nullopt},
        {"shot\xff"
         "1.png",
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(output_name_number(c.name), c.number) << c.name;
}

TEST(OutputName, NextNames) {
    // Names are padded to three digits and grow beyond them: 0 gives 001 and 999 gives 1000. The
    // largest uint64 has no successor, so it gives nullopt.
    EXPECT_EQ(next_output_name(0, false), "001.png");
    EXPECT_EQ(next_output_name(41, true), "042.quorv");
    EXPECT_EQ(next_output_name(999, false), "1000.png");
    EXPECT_EQ(next_output_name(18446744073709551614ull, false), "18446744073709551615.png");
    EXPECT_EQ(next_output_name(18446744073709551615ull, false), std::nullopt);
}

TEST(WriteToFreeOutputName, TakesTheNumberAfterTheHighestInTheFolder) {
    TempFolder folder;
    std::filesystem::path pictures = folder / "made" / "on" / "demand";
    // Neither the folder nor its parents exist yet; the save creates them.
    Result<std::filesystem::path> first = write_to_free_output_name(bytes_of("one"), pictures, false);
    ASSERT_TRUE(first) << first.error().debug();
    EXPECT_EQ(*first, pictures / "001.png");
    EXPECT_EQ(read_text(*first), "one");

    write_text(pictures / "Shot 41.png", "");
    write_text(pictures / "capture 7.jpg", "");
    // The highest number is 500, taken by a folder. "Shot 41" and "capture 7" count too but are
    // lower, so the next saves get 501 and then 502.
    std::filesystem::create_directory(pictures / "500.png");  // any kind of entry counts
    EXPECT_EQ(write_to_free_output_name(bytes_of("x"), pictures, false), pictures / "501.png");
    // true selects the .quorv ending, and numbering is shared across endings.
    EXPECT_EQ(write_to_free_output_name(bytes_of("x"), pictures, true), pictures / "502.quorv");
    EXPECT_EQ(folder_names(pictures),
              (std::vector<std::string>{"001.png", "500.png", "501.png", "502.quorv", "Shot 41.png", "capture 7.jpg"}));
}

TEST(WriteToFreeOutputName, FailsWhenNumbersAreExhausted) {
    TempFolder folder;
    // The largest number is already taken, so nothing can follow it and nothing is written.
    write_text(folder / "18446744073709551615.png", "");
    Result<std::filesystem::path> saved = write_to_free_output_name(bytes_of("x"), folder.path(), false);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "File number exhausted");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"18446744073709551615.png"});
}

TEST(WriteToFreeOutputName, AFolderThatCannotBeMadeIsAnError) {
    TempFolder folder;
    write_text(folder / "file", "");
    // The parent "file" is a regular file, so the folder cannot be created and the save fails.
    EXPECT_FALSE(write_to_free_output_name(bytes_of("x"), folder / "file" / "sub", false));
}

TEST(WriteToFreeOutputName, SixteenConcurrentSaversGetSixteenDistinctFiles) {
    TempFolder folder;
    constexpr int savers = 16;
    std::vector<pid_t> children;
    for (int i = 0; i < savers; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string payload = "saver " + std::to_string(i);
            // Exit 0 means the capture was saved, 2 means the name was already taken, and 1 means
            // any other failure, which fails the test.
            Result<std::filesystem::path> saved = write_to_free_output_name(bytes_of(payload), folder.path(), false);
            ::_exit(saved ? 0 : (saved.error().display() == "entity already exists" ? 2 : 1));
        }
        children.push_back(child);
    }
    int saved = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 1);
        if (WEXITSTATUS(status) == 0) ++saved;
    }
    std::vector<std::string> names = folder_names(folder.path());
    // The folder holds exactly the saved files, so no temporary stayed behind.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(saved));
    EXPECT_EQ(saved, savers);
    std::set<std::string> payloads;
    for (std::size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        // The sorted names must run from 001.png to 016.png without gaps, since each saver takes
        // the next free number.
        std::snprintf(expected, sizeof expected, "%03zu.png", i + 1);
        EXPECT_EQ(names[i], expected);
        payloads.insert(read_text(folder / names[i]));
    }
    // Sixteen distinct payloads mean no saver's file was overwritten by another's.
    EXPECT_EQ(payloads.size(), names.size()) << "a file was replaced by another saver";
}

}  // namespace
}  // namespace qv
