#include "linux/diagnostic/probe_child.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(CapturedChild, KeepsBothStreamsAndTheExitStatus) {
    Result<ProbeOutput> out =
        run_captured_child("/bin/sh", {"-c", "printf 'placement: window\\n'; echo oops >&2; exit 3"});
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(out->out, "placement: window\n");
    EXPECT_EQ(out->err, "oops\n");
    ASSERT_TRUE(WIFEXITED(out->status));
    EXPECT_EQ(WEXITSTATUS(out->status), 3);
    EXPECT_FALSE(exited_cleanly(out->status));
    EXPECT_FALSE(probe_reports_window(*out));  // the line alone is not enough
}

TEST(CapturedChild, DrainsBothPipesSoALoudChildFinishes) {
    // Far more than a pipe holds, on both streams at once.
    Result<ProbeOutput> out = run_captured_child(
        "/bin/sh", {"-c", "head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero; echo placement: window"});
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(out->err.size(), 1'000'000u);
    EXPECT_EQ(out->out.size(), 1'000'000u + 18);
    EXPECT_TRUE(probe_reports_window(*out));
}

TEST(CapturedChild, GivesTheChildAnEmptyInput) {
    // A child reading its input must see its end at once, not wait on the caller's.
    Result<ProbeOutput> out = run_captured_child("/bin/sh", {"-c", "cat; echo done"});
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(out->out, "done\n");
}

TEST(CapturedChild, StopsAChildThatDoesNotFinishInTime) {
    // The child closes its streams and sleeps on, then a child that keeps them open.
    for (const char* script : {"exec >/dev/null 2>&1; sleep 30", "sleep 30"}) {
        const auto start = std::chrono::steady_clock::now();
        Result<ProbeOutput> out = run_captured_child("/bin/sh", {"-c", script}, 300ms);
        ASSERT_FALSE(out) << script;
        EXPECT_NE(out.error().display().find("did not finish"), std::string::npos) << out.error().display();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << script;
    }
}

TEST(InheritedChild, ReportsStatusAndStartFailure) {
    Result<int> ok = run_inherited_child("/bin/sh", {"-c", "exit 0"});
    ASSERT_TRUE(ok) << ok.error().display();
    EXPECT_TRUE(exited_cleanly(*ok));
    // A bare name is looked up on the search path; a missing program is an error.
    EXPECT_FALSE(run_inherited_child("quorvelle-no-such-program", {"x"}));
    Result<int> slow = run_inherited_child("sleep", {"30"}, 200ms);
    EXPECT_FALSE(slow);
}

TEST(DocumentProbe, PassesAnAbsolutePathSoNoDocumentReadsAsAFlag) {
    for (const char* path : {"--help.quorv", "a/b.quorv", "-"}) {
        Result<std::vector<std::string>> args = document_probe_arguments(path);
        ASSERT_TRUE(args) << path;
        ASSERT_EQ(args->size(), 2u);
        EXPECT_EQ((*args)[0].front(), '/') << path;
        EXPECT_EQ((*args)[1], "--linux-document-probe");
    }
    EXPECT_EQ((*document_probe_arguments("/tmp/x.quorv"))[0], "/tmp/x.quorv");
}

}  // namespace
}  // namespace qv
