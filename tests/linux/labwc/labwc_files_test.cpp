/*
 * Tests the labwc support: finding labwc's configuration paths from the XDG variables and the
 * merge flag from labwc's command line, reading and writing its config files, and switching the
 * magnifier on and off. Environment changes go through ScopedEnv and are undone at scope end. The
 * magnifier fixture points PATH at a fake labwc script that logs each call and exits with a chosen
 * status, and sets no Wayland display, so the tests can check the files and the logged calls after
 * the button press fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/labwc/magnifier_blocks.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/files/files_test_support.h"
#include "linux/labwc/config_file.h"
#include "linux/labwc/labwc_paths.h"
#include "linux/labwc/magnifier.h"
#include "support/spawn_process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// A stand-in for labwc's process, with the arguments it was given visible in /proc.
class FakeProcess {
public:
    // Runs /bin/sh with argv[0] "labwc" and the given arguments, so /proc/<pid>/cmdline reads like
    // a labwc command line; the script "read line" sees the extras as positional parameters and
    // blocks on its input.
    explicit FakeProcess(std::vector<std::string> arguments) {
        int pipe_fds[2];
        // If the pipe cannot be made, pid_ stays -1 and the object does nothing.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        // sh waits on its standard input until the test closes the other end.
        std::vector<std::string> argv = {"labwc", "-c", "read line", "labwc"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_ = test::spawn_process(argv, {.copies = {{0, pipe_fds[0]}}, .executable = "/bin/sh"});
        ::close(pipe_fds[0]);
        // Holding the write end open keeps sh blocked; closing it in the destructor lets read see
        // end of file, and sh then exits.
        stdin_ = pipe_fds[1];
        // The spawn returns while the new program is still being loaded, when /proc shows
        // an empty command line for a moment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits at most ten seconds, then goes on regardless.
        while (pid_ > 0 && test::read_text("/proc/" + pid() + "/cmdline").empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    ~FakeProcess() {
        if (stdin_ >= 0) ::close(stdin_);
        // Reaps the child after releasing it, so no zombie remains between cases.
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    std::string pid() const { return std::to_string(pid_); }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

TEST(LabwcPaths, FollowTheConfigurationFolders) {
    struct Case {
        const char* name;
        std::optional<std::string> config_home, home, config_dirs;
        std::string rc, theme;
        std::vector<std::string> candidates;
    };
    // With nullopt meaning unset, the cases show how the paths are found. rc and theme go under
    // XDG_CONFIG_HOME, else under HOME/.config, else under a relative .config. Candidates come
    // from XDG_CONFIG_DIRS split at colons, and an empty entry, including one after a trailing
    // colon, becomes the relative "labwc/rc.xml". /etc/xdg is used when the list is unset, empty
    // or not UTF-8.
    const Case cases[] = {
        {"XDG_CONFIG_HOME first",
         "/c",
         "/h",
         std::nullopt,
         "/c/labwc/rc.xml",
         "/c/labwc/themerc-override",
         {"/etc/xdg/labwc/rc.xml"}},
        {"an empty XDG_CONFIG_HOME falls back to HOME",
         "",
         "/h",
         "/a::/b",
         "/h/.config/labwc/rc.xml",
         "/h/.config/labwc/themerc-override",
         {"/a/labwc/rc.xml", "labwc/rc.xml", "/b/labwc/rc.xml"}},
        {"neither: relative to the working folder",
         std::nullopt,
         std::nullopt,
         "",
         ".config/labwc/rc.xml",
         ".config/labwc/themerc-override",
         {"/etc/xdg/labwc/rc.xml"}},
        {"a folder list that is not UTF-8",
         "/c",
         std::nullopt,
         "/\xff",
         "/c/labwc/rc.xml",
         "/c/labwc/themerc-override",
         {"/etc/xdg/labwc/rc.xml"}},
        {"a trailing colon",
         "/c",
         std::nullopt,
         "/x:",
         "/c/labwc/rc.xml",
         "/c/labwc/themerc-override",
         {"/x/labwc/rc.xml", "labwc/rc.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
        ScopedEnv home("HOME", c.home);
        ScopedEnv config_dirs("XDG_CONFIG_DIRS", c.config_dirs);
        // LABWC_PID is unset, so every case expects merge to be false.
        ScopedEnv pid("LABWC_PID", std::nullopt);
        const LabwcPaths paths = labwc_config_paths();
        EXPECT_EQ(paths.rc, c.rc);
        EXPECT_EQ(paths.theme, c.theme);
        std::vector<std::string> candidates;
        for (const fs::path& p : paths.candidates) candidates.push_back(p);
        EXPECT_EQ(candidates, c.candidates);
        EXPECT_FALSE(paths.merge);
    }
}

TEST(LabwcPaths, MergeFlagComesFromLabwcsCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool merge;
    };
    // Only "-m" or "--merge-config" as whole arguments turn merging on, also after other options;
    // "--merge-config=yes" and the combined "-mx" do not.
    const Case cases[] = {
        {{"-m"}, true}, {{"-s", "foot", "--merge-config"}, true}, {{"--merge-config=yes"}, false}, {{"-mx"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        FakeProcess labwc(c.arguments);
        // The fake's pid stands in for labwc's, and the flag is read from that process's command
        // line in /proc.
        ScopedEnv pid("LABWC_PID", labwc.pid());
        EXPECT_EQ(labwc_config_paths().merge, c.merge) << ::testing::PrintToString(c.arguments);
    }
}

// LABWC_PID becomes part of a /proc path, so only a process id may get there.
TEST(LabwcPaths, MergeFlagIgnoresAnythingButAProcessId) {
    TempFolder scratch;
    fs::create_directory(scratch / "planted");
    test::write_text(scratch / "planted" / "cmdline", std::string("labwc\0-m\0", 9));
    // Climbs out of /proc with "../" to the planted folder, so "/proc/<value>/cmdline" would read
    // the planted file, which contains "-m".
    const std::string escape = "../" + fs::relative(scratch / "planted", "/").string();
    // Confirms the path really resolves, so a false merge below comes from the check on the value,
    // not from a missing file.
    ASSERT_TRUE(fs::exists("/proc/" + escape + "/cmdline"));
    // Alongside the escape, "self", an empty value, a trailing space, a negative number and a
    // number too large for a pid are all refused.
    for (const std::string& value : {escape, std::string("self"), std::string(""), std::string("1 "), std::string("-1"),
                                     std::string("99999999999999999999")}) {
        ScopedEnv pid("LABWC_PID", value);
        EXPECT_FALSE(labwc_config_paths().merge) << value;
    }
}

// The outer result fails for a refused file; a missing file succeeds with an empty optional.
TEST(LabwcConfigFile, ReadsOnlyBoundedRegularUtf8Files) {
    TempFolder scratch;
    auto missing = read_config_file(scratch / "missing");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    test::write_text(scratch / "rc.xml", "<openbox_config/>\n\xc3\xa9");
    auto present = read_config_file(scratch / "rc.xml");
    ASSERT_TRUE(present && *present);
    EXPECT_EQ(**present, "<openbox_config/>\n\xc3\xa9");

    test::write_text(scratch / "latin1", "caf\xe9");
    fs::create_directory(scratch / "folder");
    test::write_text(scratch / "huge", "");
    // A sparse 64 MiB file: large by size, yet using no disk space.
    ASSERT_EQ(::truncate((scratch / "huge").c_str(), 64 << 20), 0);
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    // Each of these must fail with an error prefixed by its path: text that is not UTF-8, a
    // folder, a file over the size bound, and a FIFO.
    for (const char* name : {"latin1", "folder", "huge", "fifo"}) {
        SCOPED_TRACE(name);
        const fs::path path = scratch / name;
        // A FIFO without a writer would block a plain open forever: read on the side and
        // release it as a writer if that happens.
        auto reading = std::async(std::launch::async, [&] { return read_config_file(path); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocked";
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        auto text = reading.get();
        ASSERT_FALSE(text);
        EXPECT_TRUE(text.error().display().starts_with(path.string() + ": ")) << text.error().display();
    }
}

TEST(LabwcConfigFile, WritesThroughLinksKeepingModeAndLeavesNoTemporary) {
    TempFolder scratch;
    fs::create_directories(scratch / "dotfiles");
    test::write_text(scratch / "dotfiles" / "rc.xml", "old");
    ::chmod((scratch / "dotfiles" / "rc.xml").c_str(), 0640);
    fs::create_directories(scratch / "labwc");
    // The config path is a link, and the write must replace the file it points to while leaving
    // the link in place.
    fs::create_symlink(scratch / "dotfiles" / "rc.xml", scratch / "labwc" / "rc.xml");

    ASSERT_TRUE(write_config_file(scratch / "labwc" / "rc.xml", "new"));
    EXPECT_TRUE(fs::is_symlink(scratch / "labwc" / "rc.xml"));
    EXPECT_EQ(test::read_text(scratch / "dotfiles" / "rc.xml"), "new");
    // Mode 0640 survives the replacement.
    EXPECT_EQ(fs::status(scratch / "dotfiles" / "rc.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary remains in either folder.
    EXPECT_EQ(test::folder_names(scratch / "dotfiles"), std::vector<std::string>{"rc.xml"});
    EXPECT_EQ(test::folder_names(scratch / "labwc"), std::vector<std::string>{"rc.xml"});

    // A read-only file in a folder the user may write to is replaced and stays read-only.
    ::chmod((scratch / "dotfiles" / "rc.xml").c_str(), 0444);
    // write_file refuses a 0444 file, but write_config_file succeeds here and keeps the 0444 mode.
    Status read_only = write_config_file(scratch / "labwc" / "rc.xml", "newer");
    ASSERT_TRUE(read_only) << read_only.error().display();
    EXPECT_EQ(test::read_text(scratch / "dotfiles" / "rc.xml"), "newer");
    EXPECT_EQ(fs::status(scratch / "dotfiles" / "rc.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Missing parent folders are created.
    ASSERT_TRUE(write_config_file(scratch / "new" / "deeper" / "themerc-override", "x"));
    EXPECT_EQ(test::read_text(scratch / "new" / "deeper" / "themerc-override"), "x");

    // nullopt removes the file.
    ASSERT_TRUE(write_or_remove_config_file(scratch / "new" / "deeper" / "themerc-override", std::nullopt));
    EXPECT_FALSE(fs::exists(scratch / "new" / "deeper" / "themerc-override"));
}

TEST(LabwcConfigFile, SystemConfigSkipsUnreadableCandidates) {
    TempFolder scratch;
    fs::create_directories(scratch / "b" / "labwc");
    fs::create_directories(scratch / "c" / "labwc");
    // Candidate "a" is missing and "d" is a folder, so the first readable candidate is "b".
    fs::create_directories(scratch / "d" / "labwc" / "rc.xml");  // a folder: skipped
    test::write_text(scratch / "b" / "labwc" / "rc.xml", "B");
    test::write_text(scratch / "c" / "labwc" / "rc.xml", "C");
    LabwcPaths paths;
    for (const char* folder : {"a", "d", "b", "c"}) paths.candidates.push_back(scratch / folder / "labwc" / "rc.xml");
    // first_system_config returns the first readable candidate whatever merge says.
    // read_system_config returns the same, or with merge on joins all readable candidates in
    // order, "B" then "C".
    EXPECT_EQ(first_system_config(paths), "B");
    EXPECT_EQ(read_system_config(paths), "B");
    paths.merge = true;
    EXPECT_EQ(read_system_config(paths), "BC");
    EXPECT_EQ(first_system_config(paths), "B");
    paths.candidates.clear();
    // With no candidates, the result is an empty string.
    EXPECT_EQ(read_system_config(paths), "");
}

// The whole switch against real files, with a fake labwc first on the search path that
// records how it was called (a test must never reconfigure a real desktop) and no Wayland
// display, so the Task button press fails the way it does outside a session.
class LabwcMagnifier : public ::testing::Test {
protected:
    // Members are built in declaration order, so scratch_ exists before the ScopedEnvs take paths
    // inside it, and the variables are restored before the folder goes away.
    LabwcMagnifier()
        : config_home_("XDG_CONFIG_HOME", (scratch_ / "home").string()),
          config_dirs_("XDG_CONFIG_DIRS", (scratch_ / "system").string()),
          path_("PATH", (scratch_ / "bin").string()),
          log_("FAKE_LABWC_LOG", (scratch_ / "labwc.log").string()),
          status_("FAKE_LABWC_STATUS", "0"),
          pid_("LABWC_PID", std::nullopt),
          wayland_display_("WAYLAND_DISPLAY", std::nullopt),
          wayland_socket_("WAYLAND_SOCKET", std::nullopt),
          runtime_("XDG_RUNTIME_DIR", (scratch_ / "run").string()) {
        fs::create_directories(scratch_ / "bin");
        fs::create_directories(scratch_ / "run");
        fs::create_directories(scratch_ / "home" / "labwc");
        // The fake labwc appends its arguments as one line to FAKE_LABWC_LOG and exits with
        // FAKE_LABWC_STATUS, so tests can read its calls and choose its failures.
        test::write_text(scratch_ / "bin" / "labwc",
                         "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$FAKE_LABWC_LOG\"\nexit $FAKE_LABWC_STATUS\n");
        // owner_all includes the execute bit, so the script can run from PATH.
        fs::permissions(scratch_ / "bin" / "labwc", fs::perms::owner_all);
    }

    fs::path rc() const { return scratch_ / "home" / "labwc" / "rc.xml"; }
    fs::path theme() const { return scratch_ / "home" / "labwc" / "themerc-override"; }
    void write_system_rc(std::string_view text) {
        fs::create_directories(scratch_ / "system" / "labwc");
        test::write_text(scratch_ / "system" / "labwc" / "rc.xml", text);
    }
    std::string labwc_calls() const { return test::read_text(scratch_ / "labwc.log"); }
    // The inode number tells an untouched file from one replaced by a rename; it is 0 if stat
    // fails.
    ino_t inode(const fs::path& path) const {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    }

    TempFolder scratch_;
    ScopedEnv config_home_, config_dirs_, path_, log_, status_, pid_, wayland_display_, wayland_socket_, runtime_;
};

constexpr const char* no_compositor = "Could not find wayland compositor";

TEST_F(LabwcMagnifier, OnAndOffRestoreTheUsersFiles) {
    const std::string user_rc = "<?xml version=\"1.0\"?>\n<openbox_config>\n  <core/>\n</openbox_config>\n";
    const std::string user_theme = "window.active.border.color: #ff0000";  // no final line feed
    test::write_text(rc(), user_rc);
    test::write_text(theme(), user_theme);
    ::chmod(rc().c_str(), 0600);

    // The switch writes both blocks and asks labwc to reconfigure, then the button press fails,
    // and the files stay changed.
    auto on = magnifier_on(300, 4);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().display(), no_compositor);
    EXPECT_EQ(labwc_calls(), "--reconfigure\n");
    const std::string rc_on = test::read_text(rc());
    EXPECT_TRUE(
        rc_on.starts_with("<?xml version=\"1.0\"?>\n<openbox_config>\n  <core/>\n" + rc_block(false, true, 300, 4)));
    // The theme block follows the last character directly, with no line feed added.
    EXPECT_EQ(test::read_text(theme()), user_theme + theme_block(false, true));
    // The user's 0600 mode is kept.
    EXPECT_EQ(fs::status(rc()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Switched off outside labwc: the files are cleaned, labwc is not asked to reload,
    // and the failed press is what the caller hears.
    auto off = magnifier_off();
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().display(), no_compositor);
    EXPECT_EQ(test::read_text(rc()), user_rc);
    EXPECT_EQ(test::read_text(theme()), user_theme);
    EXPECT_EQ(labwc_calls(), "--reconfigure\n");
    // Only the two files remain, so no temporaries are left behind.
    EXPECT_EQ(test::folder_names(scratch_ / "home" / "labwc"),
              (std::vector<std::string>{"rc.xml", "themerc-override"}));
}

TEST_F(LabwcMagnifier, FilesItCreatedGoAgain) {
    write_system_rc("<openbox_config>\n<mouse><mousebind/></mouse>\n</openbox_config>\n");
    fs::remove(scratch_ / "home" / "labwc");
    ASSERT_EQ(magnifier_on(240, 2).error().display(), no_compositor);
    EXPECT_TRUE(test::read_text(rc()).starts_with("<openbox_config>\n<mouse><mousebind/></mouse>\n" +
                                                  rc_block(true, false, 240, 2)));
    EXPECT_EQ(test::read_text(theme()), theme_block(true, false));

    // LABWC_PID set at all, even empty, makes the cleanup call --reconfigure, although the merge
    // check refuses an empty value.
    ScopedEnv pid("LABWC_PID", "");
    ASSERT_TRUE(remove_magnifier_blocks());
    // Files that the switch created are removed entirely rather than left empty.
    EXPECT_FALSE(fs::exists(rc()));
    EXPECT_FALSE(fs::exists(theme()));
    EXPECT_EQ(labwc_calls(), "--reconfigure\n--reconfigure\n");
}

TEST_F(LabwcMagnifier, CleanUpReconfiguresOnlyWhenSomethingChangedUnderLabwc) {
    ScopedEnv pid("LABWC_PID", "");
    // Nothing to do: an old block saved with CR LF line ends can never be matched, and a
    // lone theme begin marker in rc.xml is no block.
    test::write_text(rc(),
                     "<openbox_config>\r\n<!-- quorvelle-magnifier begin -->\r\n<!-- quorvelle-magnifier end "
                     "-->\r\n# quorvelle-magnifier begin\r\n</openbox_config>\r\n");
    const ino_t before = inode(rc());
    ASSERT_TRUE(remove_magnifier_blocks());
    // The same inode shows that the file was not rewritten.
    EXPECT_EQ(inode(rc()), before);
    EXPECT_EQ(labwc_calls(), "");

    // A stale block without LABWC_PID: cleaned, labwc left alone.
    test::write_text(theme(), "a: 1\n" + theme_block(false, false));
    {
        ScopedEnv no_pid("LABWC_PID", std::nullopt);
        ASSERT_TRUE(remove_magnifier_blocks());
    }
    EXPECT_EQ(test::read_text(theme()), "a: 1\n");
    EXPECT_EQ(labwc_calls(), "");

    test::write_text(theme(), "a: 1\n" + theme_block(false, false));
    // With LABWC_PID set, the same cleanup reloads labwc once.
    ASSERT_TRUE(remove_magnifier_blocks());
    EXPECT_EQ(labwc_calls(), "--reconfigure\n");
}

TEST_F(LabwcMagnifier, FailuresLeaveTheFilesAsTheyWere) {
    const std::string no_tag = "<openbox_config>\n";
    test::write_text(rc(), no_tag);
    // Without the closing tag there is no place for the block, so nothing is written and labwc is
    // not called.
    EXPECT_EQ(magnifier_on(240, 2).error().display(), "labwc's rc.xml has no </openbox_config>");
    EXPECT_EQ(test::read_text(rc()), no_tag);
    EXPECT_FALSE(fs::exists(theme()));
    EXPECT_EQ(labwc_calls(), "");

    // An unreadable theme file stops the switch before anything is written.
    test::write_text(rc(), "<openbox_config>\n</openbox_config>\n");
    // A folder at the theme path makes reading it fail.
    fs::create_directory(theme());
    auto on = magnifier_on(240, 2);
    ASSERT_FALSE(on);
    EXPECT_TRUE(on.error().display().starts_with(theme().string() + ": ")) << on.error().display();
    EXPECT_EQ(test::read_text(rc()), "<openbox_config>\n</openbox_config>\n");
    fs::remove(theme());

    // labwc refuses: the blocks stay for the caller to take out.
    ScopedEnv status("FAKE_LABWC_STATUS", "3");
    // A nonzero exit of the fake labwc becomes the error text.
    EXPECT_EQ(magnifier_on(240, 2).error().display(), "labwc --reconfigure: exit status 3");
    EXPECT_TRUE(has_magnifier_block(test::read_text(rc())));

    // labwc cannot be found at all.
    ScopedEnv path("PATH", (scratch_ / "run").string());
    // PATH now holds only an empty folder, so starting labwc fails with ENOENT and the log gets no
    // new line.
    auto missing = magnifier_on(240, 2);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ENOENT) << missing.error().display();
    EXPECT_EQ(labwc_calls(), "--reconfigure\n");
}

}  // namespace
}  // namespace qv
