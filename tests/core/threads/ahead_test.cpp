/*
 * Checks Ahead, which runs work ahead of a later take: either at once on another thread, or, when
 * made with deferred, on the taking thread during take. take yields the work's result once and an
 * error on later calls. Errors returned by the work and exceptions escaping it both become the
 * result's error, with bad_alloc reading as out of memory. Work that is never taken is still
 * waited for when its Ahead is replaced or goes out of scope.
 */
#include "core/threads/ahead.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(Ahead, GivesWhatTheWorkGaveOnceWhetherStartedOrDeferred) {
    for (bool started : {true, false}) {
        auto work = [] { return std::make_unique<int>(42); };  // move-only results pass through
        Ahead<std::unique_ptr<int>> ahead =
            started ? Ahead<std::unique_ptr<int>>(work) : Ahead<std::unique_ptr<int>>::deferred(work);
        EXPECT_TRUE(ahead.pending());
        Result<std::unique_ptr<int>> got = ahead.take();
        ASSERT_TRUE(got) << started;
        EXPECT_EQ(**got, 42);
        EXPECT_FALSE(ahead.pending());
        Result<std::unique_ptr<int>> again = ahead.take();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "the work begun ahead was already taken");
    }
    // A default-constructed Ahead holds no work: it is not pending, and take gives an error.
    Ahead<int> none;
    EXPECT_FALSE(none.pending());
    EXPECT_FALSE(none.take());
}

TEST(Ahead, RunsOnAnotherThreadWhenStartedAndOnTheTakersWhenDeferred) {
    auto where = [] { return std::this_thread::get_id(); };
    Ahead<std::thread::id> started(where);
    Ahead<std::thread::id> deferred = Ahead<std::thread::id>::deferred(where);
    // Started work must run on a different thread from the test; deferred work must run on the
    // same thread.
    EXPECT_NE(*started.take(), std::this_thread::get_id());
    EXPECT_EQ(*deferred.take(), std::this_thread::get_id());
}

TEST(Ahead, ErrorsAndEscapingExceptionsBecomeTheResultsError) {
    struct Case {
        const char* name;
        std::function<Result<int>()> work;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"returned error", [] { return Result<int>(fail("no display")); }, "no display"},
        {"exception", []() -> Result<int> { throw std::runtime_error("broken pipe"); }, "broken pipe"},
        {"allocation", []() -> Result<int> { throw std::bad_alloc(); }, "out of memory"},
    };
    for (const Case& c : cases) {
        for (bool started : {true, false}) {
            Ahead<int> ahead = started ? Ahead<int>(c.work) : Ahead<int>::deferred(c.work);
            Result<int> got = ahead.take();
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().display(), c.error) << c.name;
        }
    }
    // The void form turns an escaping exception into an error in the same way.
    Ahead<void> failed([] { throw std::runtime_error("no fonts"); });
    Status status = failed.take();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().display(), "no fonts");
}

TEST(Ahead, TakeWaitsForTheWorkAndRunningSaysWhetherItWould) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int effect = 0;
    // The work blocks on its own copy of the shared future, so running is still true when checked,
    // and take must wait until release is set.
    Ahead<void> ahead([&effect, released] {
        released.wait();
        effect = 7;
    });
    EXPECT_TRUE(ahead.running());
    release.set_value();
    ASSERT_TRUE(ahead.take());
    EXPECT_EQ(effect, 7);
    EXPECT_FALSE(ahead.running());
}

TEST(Ahead, WorkNeverTakenIsWaitedForWhenDroppedOrReplaced) {
    bool first_done = false;
    bool second_done = false;
    {
        Ahead<void> first([&first_done] { first_done = true; });
        // Assigning over first must finish the earlier work before returning, so first_done is
        // true without any take.
        first = Ahead<void>([&second_done] { second_done = true; });
        EXPECT_TRUE(first_done);  // the replaced work was joined
        Ahead<void> moved(std::move(first));
    }
    EXPECT_TRUE(second_done);
}

}  // namespace
}  // namespace qv
