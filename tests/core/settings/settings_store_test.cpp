/*
 * Tests the settings store: how the configuration folder and the locale come from environment
 * variables, and how settings files are loaded, rewritten, upgraded and guarded by a lock.
 * ScopedEnvironment changes variables for one case and restores them on scope exit, so cases do
 * not leak into each other. The SettingsChange fixture writes a version-21 file with non-default
 * values. Its tests compare texts line by line to check that each named operation touches only its
 * own lines and refuses damaged files. Lock tests fork child processes, both to probe whether the
 * lock is held and to race twenty writers through with_settings_lock. The copy tests run
 * copy_dir_recursive on a small tree.
 */
#include "core/settings/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/test_folder.h"
#include "core/support/unblocking_fifo.h"

namespace qv {
namespace {

using test::folder_names;
using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// Sets or unsets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    // Saves the current value before applying the new one, so the destructor can restore it, and
    // returns *this so calls chain. The name pointer is kept until destruction, so it must outlive
    // the object, as the string literals used here do. A nullopt value unsets the variable.
    ScopedEnvironment& set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        // The old value is copied into a std::string at once, because the pointer getenv returns
        // may be overwritten by the setenv call that follows.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
        return *this;
    }
    ~ScopedEnvironment() {
        // Restores in reverse order, so when one name was set twice, the value saved first (the
        // one from before the scope) is applied last and wins.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Splits on '\n' only: text after the last newline is dropped, empty lines are kept, and a '\r'
// before a newline stays in its line. For example "a\n\nb" gives {"a", ""}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(SettingsLocation, ConfigurationFolderFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> config_home, home;
        std::string expected;
    };
    // Each case is {XDG_CONFIG_HOME, HOME, expected}, with nullopt meaning unset. An empty
    // XDG_CONFIG_HOME counts as unset, and a relative or unnormalised one is returned unchanged.
    // The fallback is HOME plus ".config": an empty HOME gives ".config", while an unset one gives
    // "./.config".
    const Case cases[] = {
        {"/x/conf", "/h", "/x/conf"},         {"", "/h", "/h/.config"},      {"rel", "/h", "rel"},
        {"/x/../y", std::nullopt, "/x/../y"},  // used as it is
        {std::nullopt, "/h", "/h/.config"},   {std::nullopt, "", ".config"}, {std::nullopt, std::nullopt, "./.config"},
        {"", std::nullopt, "./.config"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so each case starts from the variables the test began with.
        ScopedEnvironment env;
        env.set("XDG_CONFIG_HOME", c.config_home).set("HOME", c.home);
        EXPECT_EQ(config_home_dir(), std::filesystem::path(c.expected))
            << c.config_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
    ScopedEnvironment env;
    // settings_dir adds "quorvelle" to the configuration folder, and settings_file_path adds
    // "settings.txt" to that.
    env.set("XDG_CONFIG_HOME", "/c");
    EXPECT_EQ(settings_dir(), std::filesystem::path("/c/quorvelle"));
    EXPECT_EQ(settings_file_path(), std::filesystem::path("/c/quorvelle/settings.txt"));
}

TEST(SettingsLocation, LocaleIsTheFirstUsableOfThreeVariables) {
    struct Case {
        std::optional<std::string> all, messages, lang;
        std::string expected;
    };
    // Each case is {LC_ALL, LC_MESSAGES, LANG, expected}. An empty value is skipped like an unset
    // one, so the first non-empty usable variable wins, and the result is empty when none
    // qualifies.
    const Case cases[] = {
        {"", "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"},
        {"pl_PL", "de_DE.UTF-8", "fr_FR.UTF-8", "pl_PL"},
        {std::nullopt, std::nullopt, "fr_FR.UTF-8", "fr_FR.UTF-8"},
        {"\xff\xfe", std::nullopt, "ja_JP.UTF-8", "ja_JP.UTF-8"},  // not UTF-8: as if unset
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env;
        env.set("LC_ALL", c.all).set("LC_MESSAGES", c.messages).set("LANG", c.lang);
        EXPECT_EQ(system_locale(), c.expected);
    }
}

TEST(SettingsLocation, LoadReadsTheFileInTheConfigurationFolder) {
    TempFolder folder;
    ScopedEnvironment env;
    // Pointing XDG_CONFIG_HOME at the temporary folder makes load_settings look in
    // folder/quorvelle.
    env.set("XDG_CONFIG_HOME", folder.path().string());
    // A missing file yields the default Settings rather than an error.
    EXPECT_EQ(*load_settings(), Settings{});  // no file yet

    Settings s;
    s.capture_eraser_size = 77;
    ASSERT_TRUE(write_settings_file(folder / "quorvelle" / "settings.txt", s));
    auto loaded = load_settings();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, s);

    // Without a folder, the lock and the file are the ones of the configuration folder.
    ASSERT_TRUE(with_settings_lock(mark_wheel_hint_seen));
    // The one-argument with_settings_lock took the lock in folder/quorvelle and passed the
    // settings.txt there to mark_wheel_hint_seen.
    EXPECT_EQ(load_settings()->wheel_hint_seen, 1);
    // The lock file stays in the folder after the lock is released, and no other file is left
    // behind.
    EXPECT_EQ(folder_names(folder / "quorvelle"), (std::set<std::string>{"settings.lock", "settings.txt"}));
}

class SettingsChange : public ::testing::Test {
protected:
    TempFolder folder;
    // Initialised after folder, because members are built in declaration order and path is derived
    // from folder.
    std::filesystem::path path = folder / "quorvelle" / "settings.txt";

    // A version-21 file with non-default values, for checking that only some lines change.
    std::string write_start_file() {
        Settings s;
        s.custom_color = {0x12, 0x34, 0x56};
        s.capture_stroke_width = 8;
        s.capture_eraser_size = 40;
        s.board_visible = 1;
        s.save_folder = "/old";
        s.language = static_cast<std::uint8_t>(Language::French);
        s.mini_toolbar = 1;
        std::filesystem::create_directories(path.parent_path());
        write_bytes(path, format_settings(s));
        // Returns a fresh formatting of the same values, which equals the bytes just written, so
        // callers can compare the file against it after a change.
        return format_settings(s);
    }

    // The lines (1-based after the header, as in the file) that differ between two texts.
    static std::vector<std::size_t> changed_lines(const std::string& before, const std::string& after) {
        auto a = lines_of(before), b = lines_of(after);
        // A size mismatch is recorded as a failure, but the loop still compares the shared prefix,
        // so the report also shows which lines differ.
        EXPECT_EQ(a.size(), b.size());
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            // Index 0 is the header. For example, a change to the capture stroke width shows up as
            // index 19 in the cases below.
            if (a[i] != b[i]) changed.push_back(i);
        }
        return changed;
    }
};

TEST_F(SettingsChange, WheelHintOnAMissingFileWritesTheDefaultsWithTheHintSeen) {
    // No file exists yet, so the operation starts from the defaults; the hint flag is written at
    // index 30.
    ASSERT_TRUE(mark_wheel_hint_seen(path));
    Settings expected;
    expected.wheel_hint_seen = 1;
    EXPECT_EQ(read_bytes(path), format_settings(expected));
    EXPECT_EQ(lines_of(read_bytes(path))[30], "1");
}

TEST_F(SettingsChange, EachOperationChangesOnlyItsOwnLines) {
    struct Case {
        const char* name;
        std::function<Status(const std::filesystem::path&)> change;
        std::vector<std::size_t> lines;
    };
    // Each case lists the indices, as counted by changed_lines, that one operation may change. A
    // SaveChoice touches two lines, 4 and 24, and an empty preference set must leave the text
    // identical.
    const Case cases[] = {
        {"stroke width only",
         [](const auto& p) { return save_editor_preferences(p, {.capture_stroke_width = 12}); },
         {19}},
        {"colour and eraser",
         [](const auto& p) {
             return save_editor_preferences(p, {.custom_color = Rgb{1, 2, 3}, .capture_eraser_size = 5});
         },
         {17, 27}},
        {"save choice",
         [](const auto& p) {
             return save_editor_preferences(p, {.save_choice = SaveChoice{"/n", 1}});
         },
         {4, 24}},
        {"nothing", [](const auto& p) { return save_editor_preferences(p, {}); }, {}},
        {"wheel hint", [](const auto& p) { return mark_wheel_hint_seen(p); }, {30}},
        {"fold", [](const auto& p) { return set_mini_toolbar_fold(p, 1); }, {32}},
    };
    for (const auto& c : cases) {
        // The start file is rewritten for every case, so each operation is measured against the
        // same text and not against the previous case's result.
        const std::string before = write_start_file();
        ASSERT_TRUE(c.change(path)) << c.name;
        EXPECT_EQ(changed_lines(before, read_bytes(path)), c.lines) << c.name;
        // Only settings.txt remains: calling the operations on a path directly creates no lock
        // file and leaves no temporary file behind.
        EXPECT_EQ(folder_names(path.parent_path()), std::set<std::string>{"settings.txt"}) << c.name;
    }
}

TEST_F(SettingsChange, AnOlderFileIsRewrittenAsVersion21KeepingItsValues) {
    std::filesystem::create_directories(path.parent_path());
    // A nine-line version-3 file with CRLF line ends. The operation must read it, apply the new
    // stroke width and write it back as version 21.
    write_bytes(path, "quorvlle-settings-3\r\n2\r\n65\r\n1\r\n2f,61\r\n1\r\n1000\r\n010203\r\n040506\r\n");
    ASSERT_TRUE(save_editor_preferences(path, {.capture_stroke_width = 12}));
    auto lines = lines_of(read_bytes(path));
    // The count of 34 includes the header. Because lines_of keeps '\r', the exact header match
    // also shows that the CRLF ends were not carried over.
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[0], "quorvelle-settings-21");
    auto read = read_settings_file(path);
    ASSERT_TRUE(read);
    // Fields present in the old file keep their values after the rewrite, while the stroke width
    // of 12 comes from the change itself.
    EXPECT_EQ(read->capture_shortcut, (Shortcut{2, 65}));
    EXPECT_EQ(read->save_folder, "/a");
    EXPECT_EQ(read->presentation_duration, 1000u);
    EXPECT_EQ(read->drawing_color, (Rgb{4, 5, 6}));
    EXPECT_EQ(read->capture_stroke_width, 12u);
    EXPECT_EQ(read->capture_eraser_size, 14u);
}

TEST_F(SettingsChange, LanguageChangeKeepsWhatTheEditorSavedMeanwhile) {
    write_start_file();
    // desired is read before the editor save and the direct write below, like the stale copy an
    // open menu would hold.
    Settings desired = *read_settings_file(path);
    desired.language = static_cast<std::uint8_t>(Language::Korean);
    desired.mini_toolbar = 0;
    // An editor saves while the tray menu is open.
    ASSERT_TRUE(save_editor_preferences(
        path, {.custom_color = Rgb{9, 9, 9}, .capture_stroke_width = 30, .capture_eraser_size = 100}));
    // A direct write, not a named operation, changes board_visible, so the merge must keep that
    // change as well.
    ASSERT_TRUE(write_settings_file(path, [&] {
        Settings s = *read_settings_file(path);
        s.board_visible = 0;
        return s;
    }()));

    // The result keeps desired's language and mini_toolbar but takes the colour, stroke width,
    // eraser size and board visibility from the file as it is now, so the newer saves are not
    // lost.
    ASSERT_TRUE(set_language_setting(desired, path));
    Settings expected = desired;
    expected.custom_color = {9, 9, 9};
    expected.capture_stroke_width = 30;
    expected.capture_eraser_size = 100;
    expected.board_visible = 0;
    EXPECT_EQ(*read_settings_file(path), expected);
}

TEST_F(SettingsChange, ARefusedOrUnreadableFileIsNeverOverwritten) {
    std::filesystem::create_directories(path.parent_path());
    // The header claims version 21 but only one line follows, so every operation has to reject the
    // file before writing anything.
    const std::string damaged = "quorvelle-settings-21\nnot a settings file\n";
    write_bytes(path, damaged);
    const std::vector<std::function<Status()>> changes = {
        [&] { return save_editor_preferences(path, {.capture_stroke_width = 4}); },
        [&] { return mark_wheel_hint_seen(path); },
        [&] { return set_mini_toolbar_fold(path, 0); },
        [&] { return set_language_setting(Settings{}, path); },
    };
    for (const auto& change : changes) {
        auto result = change();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), "unsupported settings: 2 fields for this version");
        // The bytes are unchanged and no temporary or lock file appears, so a failed read never
        // leads to a write.
        EXPECT_EQ(read_bytes(path), damaged);
        EXPECT_EQ(folder_names(path.parent_path()), std::set<std::string>{"settings.txt"});
    }
}

// Whether another process can take the lock on settings.lock right now.
bool lock_is_free(const std::filesystem::path& lock_path) {
    pid_t child = ::fork();
    // The probe runs in a child because a fresh open in another process conflicts with the flock
    // held by the test process, and the child's own lock ends when it exits. LOCK_NB makes flock
    // fail at once instead of waiting, and a missing file counts as not free.
    if (child == 0) {
        int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal also reports the lock as not free.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SettingsLock, IsHeldExactlyWhileTheBodyRuns) {
    TempFolder folder;
    // Neither "new" nor "quorvelle" exists yet, so with_settings_lock must create both before
    // taking the lock.
    const auto settings_folder = folder / "new" / "quorvelle";
    bool held_inside = false;
    std::filesystem::path given;
    auto result = with_settings_lock(settings_folder, [&](const std::filesystem::path& file) -> Result<int> {
        // Probed from inside the body, so true shows that the lock is held while the body runs.
        held_inside = !lock_is_free(settings_folder / "settings.lock");
        given = file;
        return 42;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    EXPECT_TRUE(held_inside);
    EXPECT_EQ(given, settings_folder / "settings.txt");
    // Probed after return: the lock is released, while the lock file itself stays.
    EXPECT_TRUE(lock_is_free(settings_folder / "settings.lock"));

    // The body's error comes back unchanged, and the lock is released after it too.
    auto failed = with_settings_lock(settings_folder, [](const auto&) { return Status(fail("no")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "no");
    EXPECT_TRUE(lock_is_free(settings_folder / "settings.lock"));

    // Without a folder to create, the body does not run.
    write_bytes(folder / "plain", "");
    bool ran = false;
    // folder/plain is a regular file, so plain/quorvelle cannot be created and the call fails
    // before the body runs.
    auto blocked = with_settings_lock(folder / "plain" / "quorvelle", [&](const auto&) {
        ran = true;
        return Status();
    });
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(ran);
}

TEST(SettingsLock, APlantedLinkOrFifoIsNeitherFollowedNorTruncatedNorWaitedOn) {
    TempFolder folder;
    const auto settings_folder = folder / "quorvelle";
    std::filesystem::create_directories(settings_folder);
    write_bytes(folder / "victim", "precious");
    // settings.lock is a symlink to a file outside the folder. with_settings_lock must refuse to
    // open through it, report ELOOP and leave the target's bytes alone.
    std::filesystem::create_symlink(folder / "victim", settings_folder / "settings.lock");
    bool ran = false;
    auto through_link = with_settings_lock(settings_folder, [&](const auto&) {
        ran = true;
        return Status();
    });
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().code(), ELOOP);
    EXPECT_FALSE(ran);
    EXPECT_EQ(read_bytes(folder / "victim"), "precious");

    std::filesystem::remove(settings_folder / "settings.lock");
    // With a FIFO in place of the lock file, the call must return a failure rather than block
    // waiting for a writer.
    auto on_fifo = test::read_beside_a_fifo(settings_folder / "settings.lock", [&] {
        return with_settings_lock(settings_folder, [](const auto&) { return Status(); });
    });
    EXPECT_FALSE(on_fifo);

    // An existing lock file keeps whatever it holds.
    std::filesystem::remove(settings_folder / "settings.lock");
    write_bytes(settings_folder / "settings.lock", "12345");
    ASSERT_TRUE(with_settings_lock(settings_folder, [](const auto&) { return Status(); }));
    // The lock file is opened without truncation, so its existing bytes survive a full lock cycle.
    EXPECT_EQ(read_bytes(settings_folder / "settings.lock"), "12345");
}

TEST(SettingsLock, TwentyProcessesChangingTheFileAtOnceKeepEveryChange) {
    TempFolder folder;
    const auto settings_folder = folder / "quorvelle";
    const auto path = settings_folder / "settings.txt";
    constexpr int process_count = 20;

    // Every child waits for the pipe to close, so all of them start at the same moment.
    int start[2];
    // The pipe is a gate: no byte is ever written, so each child's read returns only at end of
    // file, which comes once every write end is closed.
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < process_count; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Each child inherits the write end and must close its own copy, or the read below could
        // never see end of file.
        if (child == 0) {
            ::close(start[1]);
            char byte;
            // Retried on EINTR so that a signal cannot release the child early.
            while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // Each child appends its own mark to the save folder, a change that is lost if
            // two read-modify-writes overlap; a few also use the named operations.
            auto changed = with_settings_lock(settings_folder, [&](const auto& file) {
                // The read-modify-write runs under the lock, so the concurrent appends are
                // serialised.
                return update_settings_file(file, [&](Settings& s) { s.save_folder += "/" + std::to_string(i); });
            });
            // Children 0, 1 and 2 each take the lock a second time for one named operation, so the
            // final file must show all three changes on top of the twenty appends.
            if (changed && i == 0) changed = with_settings_lock(settings_folder, mark_wheel_hint_seen);
            if (changed && i == 1) {
                changed = with_settings_lock(settings_folder,
                                             [](const auto& file) { return set_mini_toolbar_fold(file, 1); });
            }
            if (changed && i == 2) {
                changed = with_settings_lock(settings_folder, [](const auto& file) {
                    return save_editor_preferences(file, {.capture_stroke_width = 33});
                });
            }
            ::_exit(changed ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    // The two closes above drop the last write end and release every child at once. An exit status
    // of 0 means all of that child's changes succeeded.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(lines_of(read_bytes(path)).front(), "quorvelle-settings-21");
    auto read = read_settings_file(path);
    ASSERT_TRUE(read) << read.error().display();
    for (int i = 0; i < process_count; ++i) {
        const std::string mark = "/" + std::to_string(i);
        // A trailing '/' is added and each mark is searched with a '/' after it, so "/1" is not
        // found inside "/10" or "/12".
        std::string folder_text = read->save_folder + "/";
        EXPECT_NE(folder_text.find(mark + "/"), std::string::npos) << "change of process " << i << " lost";
    }
    // Marks /0 to /9 are two characters and /10 to /19 are three, so 10*2 + 10*3 = 50. The length
    // matches only if each mark appears once and the folder text holds nothing else.
    EXPECT_EQ(read->save_folder.size(), 10 * 2 + 10 * 3u);  // each mark exactly once
    EXPECT_EQ(read->wheel_hint_seen, 1);
    EXPECT_EQ(read->mini_toolbar_folded, 1);
    EXPECT_EQ(read->capture_stroke_width, 33u);
    // Only the lock file and the settings file remain after all twenty writers.
    EXPECT_EQ(folder_names(settings_folder), (std::set<std::string>{"settings.lock", "settings.txt"}));
}

TEST(CopyFolder, CopiesTheTreeWithContentsAndPermissions) {
    TempFolder folder;
    const auto source = folder / "quorvlle";
    std::filesystem::create_directories(source / "sub" / "deeper");
    write_bytes(source / "settings.txt", "settings");
    write_bytes(source / "sub" / "a", "alpha");
    write_bytes(source / "sub" / "deeper" / "b", "beta");
    ::chmod((source / "sub" / "a").c_str(), 0600);
    write_bytes(folder / "outside", "linked");
    std::filesystem::create_symlink(folder / "outside", source / "link");
    // An existing file in the target is replaced.
    std::filesystem::create_directories(folder / "quorvelle");
    write_bytes(folder / "quorvelle" / "settings.txt", "stale");

    // The target folder already exists, and its settings.txt is replaced.
    ASSERT_TRUE(copy_dir_recursive(source, folder / "quorvelle"));
    const auto target = folder / "quorvelle";
    EXPECT_EQ(read_bytes(target / "settings.txt"), "settings");
    EXPECT_EQ(read_bytes(target / "sub" / "a"), "alpha");
    EXPECT_EQ(read_bytes(target / "sub" / "deeper" / "b"), "beta");
    // The symlink is copied as a regular file holding the linked file's content.
    EXPECT_FALSE(std::filesystem::is_symlink(target / "link"));
    EXPECT_EQ(read_bytes(target / "link"), "linked");
    struct stat info {};
    ASSERT_EQ(::stat((target / "sub" / "a").c_str(), &info), 0);
    // The 0600 mode of sub/a is carried over to the copy.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CopyFolder, StopsAtTheFirstFailure) {
    TempFolder folder;
    auto missing = copy_dir_recursive(folder / "nothing", folder / "target");
    ASSERT_FALSE(missing);
    // A missing source fails with ENOENT.
    EXPECT_EQ(missing.error().code(), ENOENT);

    // A link to a folder is not followed into a copy of the folder.
    std::filesystem::create_directories(folder / "source");
    std::filesystem::create_directories(folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "source" / "link");
    // A symlink to a folder, unlike one to a file, makes the whole copy fail.
    EXPECT_FALSE(copy_dir_recursive(folder / "source", folder / "copy"));
}

}  // namespace
}  // namespace qv
