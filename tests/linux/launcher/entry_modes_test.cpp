#include <filesystem>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "linux/files/files_test_support.h"
#include "support/environment.h"

namespace {

struct ModeCase {
    std::string args;
    int status;
    std::string line;  // expected on standard error
};

// Runs the program on each case's command line with a bare environment (`extra_env` added)
// in `folder`, and checks its exit status and what it wrote.
void expect_modes(const qv::test::TempFolder& folder, const std::string& extra_env, std::span<const ModeCase> cases) {
    for (const ModeCase& c : cases) {
        int status = -1;
        const std::string output =
            qv::test::run_capture("cd '" + folder.path().string() + "' && env -i PATH=\"$PATH\" HOME='" +
                                      folder.path().string() + "' XDG_CONFIG_HOME='" + (folder / "config").string() +
                                      "' " + extra_env + QV_BINARY + " " + c.args + " </dev/null 2>&1",
                                  &status);
        EXPECT_EQ(status, c.status) << c.args << "\n" << output;
        if (c.line.empty())
            EXPECT_EQ(output, "") << c.args;
        else
            EXPECT_NE(output.find(c.line), std::string::npos) << c.args << "\n" << output;
    }
}

// Every mode is reached from its command line. The program runs with no display and no
// bus, so each mode stops at its first outside dependency with an error that tells the
// modes apart; a mode outside the helper roles also starts a message window, which fails
// on its own and is not what these cases look at.
TEST(EntryModes, EachCommandLineReachesItsMode) {
    qv::test::TempFolder folder;
    const std::string document = std::string(QV_TEST_DATA) + "/quorv/seeds/document/v8.quorv";
    const std::string not_editable = std::string(QV_TEST_DATA) + "/quorv/seeds/document/plain.png";
    const ModeCase cases[] = {
        {"--serve-clipboard", 1, "quorvelle: empty clipboard payload\n"},
        {"--confirmation x --notice", 1, "quorvelle: a message window needs its message\n"},
        {"--linux-diagnostic", 1, "quorvelle: --linux-diagnostic needs an output folder\n"},
        // The folder is made, then the capture finds no display and no bus for the portal.
        {"--linux-diagnostic out", 1, "quorvelle: System.Error.ENOMEDIUM: Failed to open bus (No medium found)\n"},
        {"--linux-x11-probe", 1, "quorvelle: DISPLAY is not set\n"},
        {"--linux-magnifier-probe", 1, "quorvelle: magnifier: LABWC_PID is not set\n"},
        {"--linux-magnifier-off", 0, ""},
        {"--capture --instant", 1, "quorvelle: System.Error.ENOMEDIUM: Failed to open bus (No medium found)\n"},
        {"'" + document + "' --capture", 1, "quorvelle: no display server answered"},
        {"'" + document + "' --linux-document-probe", 1, "quorvelle: no display server answered"},
        {"'" + not_editable + "'", 1, "quorvelle: This file has no editable Quorvelle data.\n"},
        {"-", 1, "quorvelle: Could not open -: No such file or directory (os error 2)\n"},
        {"''", 1, "quorvelle: Could not open : No such file or directory (os error 2)\n"},
        {"", 1, "quorvelle: XDG_RUNTIME_DIR is not set\n"},
    };
    expect_modes(folder, "", cases);
}

// The roles without a window live in the base library and never load the editor's. With
// the base found alone in a folder of its own (the editor's library is looked for beside
// it), those roles still reach their first outside dependency, and the roles that draw
// stop with the reason the editor's library did not load.
TEST(EntryModes, RolesWithoutAWindowRunWithoutTheEditorsLibrary) {
    qv::test::TempFolder folder;
    const std::filesystem::path lonely = folder / "lib";
    std::filesystem::create_directories(lonely);
    std::filesystem::copy_file(std::filesystem::path(QV_BINARY).parent_path() / "libquorvelle-base.so",
                               lonely / "libquorvelle-base.so");
    const std::string not_loaded =
        "quorvelle: cannot load the editor's library: " + (lonely / "libquorvelle-editor.so").string();
    const ModeCase cases[] = {
        {"--linux-magnifier-off", 0, ""},
        {"--serve-clipboard", 1, "quorvelle: empty clipboard payload\n"},
        {"--capture --instant", 1, "quorvelle: System.Error.ENOMEDIUM: Failed to open bus (No medium found)\n"},
        {"", 1, "quorvelle: XDG_RUNTIME_DIR is not set\n"},
        {"--capture", 1, not_loaded},
        {"--notice x", 1, not_loaded},
        {"--linux-diagnostic out", 1, not_loaded},
    };
    expect_modes(folder, "LD_LIBRARY_PATH='" + lonely.string() + "' ", cases);
}

}  // namespace
