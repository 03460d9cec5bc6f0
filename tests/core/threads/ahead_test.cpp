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
    Ahead<int> none;
    EXPECT_FALSE(none.pending());
    EXPECT_FALSE(none.take());
}

TEST(Ahead, RunsOnAnotherThreadWhenStartedAndOnTheTakersWhenDeferred) {
    auto where = [] { return std::this_thread::get_id(); };
    Ahead<std::thread::id> started(where);
    Ahead<std::thread::id> deferred = Ahead<std::thread::id>::deferred(where);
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
    Ahead<void> failed([] { throw std::runtime_error("no fonts"); });
    Status status = failed.take();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().display(), "no fonts");
}

TEST(Ahead, TakeWaitsForTheWork) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int effect = 0;
    Ahead<void> ahead([&effect, released] {
        released.wait();
        effect = 7;
    });
    release.set_value();
    ASSERT_TRUE(ahead.take());
    EXPECT_EQ(effect, 7);
}

TEST(Ahead, WorkNeverTakenIsWaitedForWhenDroppedOrReplaced) {
    bool first_done = false;
    bool second_done = false;
    {
        Ahead<void> first([&first_done] { first_done = true; });
        first = Ahead<void>([&second_done] { second_done = true; });
        EXPECT_TRUE(first_done);  // the replaced work was joined
        Ahead<void> moved(std::move(first));
        EXPECT_FALSE(first.pending());  // NOLINT(bugprone-use-after-move): what a move leaves
        Ahead<void> deferred = Ahead<void>::deferred([] {});
        Ahead<void> taker(std::move(deferred));
        EXPECT_FALSE(deferred.pending());  // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(taker.pending());
    }
    EXPECT_TRUE(second_done);
}

TEST(Ahead, AbandonedWorkRunsOnWithoutTheOwner) {
    std::promise<void> release;
    auto finished = std::make_shared<std::promise<int>>();  // the work outlives this scope's frame
    std::future<int> result = finished->get_future();
    {
        Ahead<void> ahead([released = release.get_future().share(), finished] {
            released.wait();
            finished->set_value(5);
        });
        ahead.abandon();
        EXPECT_FALSE(ahead.pending());
    }  // dropping it did not wait for the work, which is still held back
    release.set_value();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(result.get(), 5);
}

}  // namespace
}  // namespace qv
