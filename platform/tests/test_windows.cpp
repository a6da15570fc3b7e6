// Windows and their messages across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/windows.h"
#include "vsl_testing.h"

namespace {

struct Recorder {
    std::vector<plat::WindowMessage> seen;
    uint32_t thread = 0;
    plat::Window make() {
        return plat::create_window([this](const plat::WindowMessage& m) {
            seen.push_back(m);
            thread = plat::current_thread_id();
            return static_cast<int32_t>(m.wparam) + m.lparam;
        });
    }
};

TEST(Windows, PostedMessagesWaitForTheOwnersPumpInOrder) {
    Recorder r;
    plat::Window w = r.make();
    plat::Handle poster = plat::create_thread(
        [w] {
            for (uint32_t i = 0; i < 3; ++i) plat::post_message(w, 9056, i, -1);
            return 0u;
        },
        false);
    ASSERT_EQ(plat::wait_for(poster, plat::kInfinite), plat::kWaitObject0);
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(plat::queued_messages(), 3u);
    EXPECT_EQ(plat::pump_messages(), 3u);
    ASSERT_EQ(r.seen.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(r.seen[i].wparam, i);
    EXPECT_EQ(r.thread, plat::current_thread_id());
    plat::close_handle(poster);
    plat::destroy_window(w);
}

TEST(Windows, SendFromTheOwnerAnswersAtOnceAndFromAnotherThreadAfterThePump) {
    Recorder r;
    plat::Window w = r.make();
    EXPECT_EQ(plat::send_message(w, 9061, 5, 2), 7);
    ASSERT_EQ(r.seen.size(), 1u);

    std::atomic<int32_t> answer{0};
    plat::Handle sender = plat::create_thread(
        [&] {
            answer = plat::send_message(w, 9061, 40, 2);
            return 0u;
        },
        false);
    // The sender blocks until this thread handles the message.
    while (plat::queued_messages() == 0) plat::sleep_ms(0);
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(plat::pump_messages(), 1u);
    ASSERT_EQ(plat::wait_for(sender, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(r.thread, plat::current_thread_id());
    plat::close_handle(sender);
    plat::destroy_window(w);
}

TEST(Windows, DestroyedWindowRefusesAndReleasesItsWaitingSender) {
    Recorder r;
    plat::Window w = r.make();
    std::atomic<int32_t> answer{-1};
    plat::Handle sender = plat::create_thread(
        [&] {
            answer = plat::send_message(w, 1, 1, 1);
            return 0u;
        },
        false);
    while (plat::queued_messages() == 0) plat::sleep_ms(0);
    EXPECT_TRUE(plat::post_message(w, 2, 0, 0));
    EXPECT_TRUE(plat::destroy_window(w));
    ASSERT_EQ(plat::wait_for(sender, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(plat::pump_messages(), 0u);  // the posted message went with the window
    EXPECT_TRUE(r.seen.empty());
    EXPECT_FALSE(plat::is_window(w));
    EXPECT_FALSE(plat::post_message(w, 2, 0, 0));
    EXPECT_EQ(plat::send_message(w, 2, 0, 0), 0);
    EXPECT_FALSE(plat::destroy_window(w));
    EXPECT_EQ(plat::create_window(nullptr), 0u);
    plat::close_handle(sender);
}

TEST(Windows, WaitForAMessageWakesOnAPostFromAnotherThreadAndCountsOnlyOwnWindows) {
    Recorder r;
    plat::Window mine = r.make();
    EXPECT_FALSE(plat::wait_message(0));
    // A window of another thread: its messages do not end this thread's wait.
    std::atomic<plat::Window> theirs{0};
    std::atomic<bool> done{false};
    plat::Handle other = plat::create_thread(
        [&] {
            theirs = plat::create_window([](const plat::WindowMessage&) { return 0; });
            while (!done) plat::sleep_ms(1);
            plat::destroy_window(theirs);
            return 0u;
        },
        false);
    while (!theirs) plat::sleep_ms(0);
    ASSERT_TRUE(plat::post_message(theirs, 9056, 0, 0));
    EXPECT_FALSE(plat::wait_message(0));

    plat::Handle poster = plat::create_thread(
        [mine] {
            plat::post_message(mine, 9052, 1, 2);
            return 0u;
        },
        false);
    EXPECT_TRUE(plat::wait_message(plat::kInfinite));
    EXPECT_TRUE(plat::wait_message(0));  // still there until pumped
    EXPECT_EQ(plat::pump_messages(), 1u);
    EXPECT_EQ(r.seen.at(0).message, 9052u);
    done = true;
    plat::wait_for(poster, plat::kInfinite);
    plat::wait_for(other, plat::kInfinite);
    plat::close_handle(poster);
    plat::close_handle(other);
    plat::destroy_window(mine);
}

TEST(Windows, WaitForAMessageTimesOutOnThePlatformClock) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    std::atomic<bool> finished{false};
    std::atomic<bool> result{true};
    plat::Handle waiter = plat::create_thread(
        [&] {
            result = plat::wait_message(180000);
            finished = true;
            return 0u;
        },
        false);
    // No real time passes for the wait: only the clock's.
    while (!finished) clock->advance(1000);
    EXPECT_FALSE(result.load());
    plat::wait_for(waiter, plat::kInfinite);
    plat::close_handle(waiter);
    plat::set_clock(nullptr);
}

}  // namespace

namespace {

// Thread timers run from the owner's pump once due on the platform clock, once
// however far behind, and stop when killed.
TEST(Windows, ThreadTimerRunsFromThePumpWhenDueOnTheClock) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    std::vector<uint32_t> fired;
    const uint32_t id = plat::set_timer(1000, [&](uint32_t t) { fired.push_back(t); });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(plat::set_timer(5, nullptr), 0u);

    plat::pump_messages();
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(plat::wait_message(0));
    clock->advance(999);
    plat::pump_messages();
    EXPECT_TRUE(fired.empty());
    clock->advance(1);
    EXPECT_TRUE(plat::wait_message(0)) << "a due timer wakes the waiting thread";
    plat::pump_messages();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], id);

    clock->advance(5000);  // five periods behind: one run
    plat::pump_messages();
    plat::pump_messages();
    EXPECT_EQ(fired.size(), 2u);

    // Another thread's pump never runs this thread's timer.
    clock->advance(1000);
    plat::Handle other = plat::create_thread([] { return plat::pump_messages(); }, false);
    plat::wait_for(other, plat::kInfinite);
    plat::close_handle(other);
    EXPECT_EQ(fired.size(), 2u);

    EXPECT_TRUE(plat::kill_timer(id));
    EXPECT_FALSE(plat::kill_timer(id));
    clock->advance(5000);
    plat::pump_messages();
    EXPECT_EQ(fired.size(), 2u);
    plat::set_clock(nullptr);
}

// A procedure that pumps is not run again inside itself, and may kill itself.
TEST(Windows, ThreadTimerIsNotReenteredAndMayKillItself) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    int runs = 0;
    uint32_t id = 0;
    id = plat::set_timer(10, [&](uint32_t) {
        ++runs;
        clock->advance(100);
        plat::pump_messages();
        if (runs == 2) plat::kill_timer(id);
    });
    clock->advance(10);
    plat::pump_messages();
    EXPECT_EQ(runs, 1);
    clock->advance(10);
    plat::pump_messages();
    EXPECT_EQ(runs, 2);
    clock->advance(100);
    plat::pump_messages();
    EXPECT_EQ(runs, 2);
    plat::set_clock(nullptr);
}


TEST(Windows, WakeHookRunsForPostsAndCrossThreadSendsToTheInstallingThreadOnly) {
    Recorder r;
    plat::Window mine = r.make();
    ASSERT_TRUE(plat::post_message(mine, 1, 0, 0));
    std::atomic<int> wakes{0};
    std::atomic<uint32_t> wakerThread{0};
    // Installing with a message already waiting wakes once at once.
    plat::set_queue_wake_hook([&] {
        ++wakes;
        wakerThread = plat::current_thread_id();
    });
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(plat::pump_messages(), 1u);

    std::atomic<plat::Window> theirs{0};
    std::atomic<bool> done{false};
    std::atomic<int32_t> answer{0};
    plat::Handle other = plat::create_thread(
        [&] {
            theirs = plat::create_window([](const plat::WindowMessage&) { return 0; });
            plat::post_message(mine, 2, 0, 0);
            answer = plat::send_message(mine, 3, 4, 5);
            while (!done) plat::sleep_ms(1);
            plat::destroy_window(theirs);
            return 0u;
        },
        false);
    // The hook runs on the poster's thread; the owner still pumps itself.
    while (wakes.load() < 3) plat::sleep_ms(0);
    EXPECT_NE(wakerThread.load(), plat::current_thread_id());
    EXPECT_EQ(plat::pump_messages(), 2u);
    while (!theirs) plat::sleep_ms(0);
    ASSERT_TRUE(plat::post_message(theirs, 9056, 0, 0));  // another thread's queue
    EXPECT_EQ(wakes.load(), 3);
    // A send from the owner itself runs at once and needs no wake.
    EXPECT_EQ(plat::send_message(mine, 3, 1, 1), 2);
    EXPECT_EQ(wakes.load(), 3);

    plat::set_queue_wake_hook(nullptr);
    ASSERT_TRUE(plat::post_message(mine, 4, 0, 0));
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_EQ(plat::pump_messages(), 1u);
    done = true;
    plat::wait_for(other, plat::kInfinite);
    plat::close_handle(other);
    EXPECT_EQ(answer.load(), 9);
    plat::destroy_window(mine);
}

TEST(Windows, ASendOvertakesAFullQueueOfPostsAndEachKindKeepsItsOrder) {
    Recorder r;
    plat::Window w = r.make();
    constexpr uint32_t kPosts = plat::kPostedQueueLimit;
    for (uint32_t i = 0; i < kPosts; ++i) ASSERT_TRUE(plat::post_message(w, 9056, i, 0));
    EXPECT_FALSE(plat::post_message(w, 9056, kPosts, 0));  // the queue is full
    std::atomic<int32_t> answers[2] = {};
    plat::Handle sender = plat::create_thread(
        [&] {
            answers[0] = plat::send_message(w, 9061, 1, 0);
            answers[1] = plat::send_message(w, 9061, 2, 0);
            return 0u;
        },
        false);
    while (plat::queued_messages() < kPosts + 1) plat::sleep_ms(0);
    // The second send comes once the first is answered.
    while (answers[1].load() == 0) plat::pump_messages();
    ASSERT_EQ(plat::wait_for(sender, plat::kInfinite), plat::kWaitObject0);
    plat::close_handle(sender);
    ASSERT_EQ(r.seen.size(), kPosts + 2);
    EXPECT_EQ(r.seen[0].message, 9061u);
    std::vector<uint32_t> posts;
    for (const plat::WindowMessage& m : r.seen)
        if (m.message == 9056) posts.push_back(m.wparam);
    ASSERT_EQ(posts.size(), kPosts);
    for (uint32_t i = 0; i < kPosts; ++i) ASSERT_EQ(posts[i], i);
    EXPECT_EQ(answers[0].load(), 1);
    EXPECT_EQ(answers[1].load(), 2);
    plat::destroy_window(w);
}

// A thread that posts as fast as the owner handles must not keep the owner's
// pump from returning: what others post during a pump waits for the next one,
// while the owner's own posts from its procedures are still handled.
TEST(Windows, APumpHandlesWhatWasQueuedAndItsOwnPostsNotWhatOthersPostMeanwhile) {
    std::vector<uint32_t> seen;
    plat::Window w = 0;
    w = plat::create_window([&](const plat::WindowMessage& m) {
        seen.push_back(m.wparam);
        if (m.wparam == 1) plat::post_message(w, 9056, 2, 0);  // its own
        if (m.wparam < 100 && m.message == 9056) {
            // Another thread posts the next while this one is handled.
            plat::Handle other = plat::create_thread(
                [w, next = m.wparam + 100] {
                    plat::post_message(w, 9057, next, 0);
                    return 0u;
                },
                false);
            plat::wait_for(other, plat::kInfinite);
            plat::close_handle(other);
        }
        return 0;
    });
    ASSERT_TRUE(plat::post_message(w, 9056, 1, 0));
    ASSERT_EQ(plat::pump_messages(), 2u);
    ASSERT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(plat::queued_messages(), 2u);
    EXPECT_EQ(plat::pump_messages(), 2u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 101, 102}));
    EXPECT_EQ(plat::queued_messages(), 0u);

    // A poster that never stops: each pump still ends.
    std::atomic<bool> stop{false};
    plat::Handle flood = plat::create_thread(
        [&] {
            while (!stop) plat::post_message(w, 9058, 0, 0);
            return 0u;
        },
        false);
    while (plat::queued_messages() == 0) plat::sleep_ms(0);
    for (int i = 0; i < 3; ++i) plat::pump_messages();
    stop = true;
    plat::wait_for(flood, plat::kInfinite);
    plat::close_handle(flood);
    EXPECT_LE(plat::queued_messages(), plat::kPostedQueueLimit);
    plat::pump_messages();
    plat::destroy_window(w);
}


// A window class offered to the session: another start asks for it and the
// offering process is told, on a thread of its own, to bring the window
// forward; once the offer is withdrawn nobody answers. Processes stand in
// for each other here: the offer and the question go through the socket.
TEST(Windows, AnOfferedWindowClassIsRaisedWhenAskedFor) {
    vsltest::TempDir locks;
    vsltest::ScopedEnv lockDir("VSLDIAG_LOCK_DIR", locks.path());
    EXPECT_FALSE(plat::raise_window_of_class("VSL.Probe")) << "nothing offered yet";
    std::atomic<int> raised{0};
    plat::Handle done = plat::create_event(true, false);
    plat::offer_window_class("VSL.Probe", [&] {
        ++raised;
        plat::set_event(done);
    });
    EXPECT_FALSE(plat::raise_window_of_class("VSL.Other"));
    EXPECT_TRUE(plat::raise_window_of_class("vsl.probe")) << "class names ignore case";
    EXPECT_EQ(plat::wait_for(done, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(raised.load(), 1);
    plat::offer_window_class("", {});
    EXPECT_FALSE(plat::raise_window_of_class("VSL.Probe"));
    EXPECT_EQ(raised.load(), 1);
    plat::close_handle(done);
}

// The program's window class outlives its instance mutex: withdrawing the
// offer last still takes the lock folder of ours with it.
TEST(Windows, AWithdrawnOfferTakesTheLastOfAnOwnLockFolderWithIt) {
    vsltest::TempDir session;
    const char* named = std::getenv("VSLDIAG_LOCK_DIR");
    const std::string saved = named ? named : "";
    unsetenv("VSLDIAG_LOCK_DIR");
    {
        vsltest::ScopedEnv runtime("XDG_RUNTIME_DIR", session.path());
        const std::string folder = session.path() + "/vsldiag-locks";
        plat::Handle m = plat::create_mutex(true, "VSL.Probe is running");
        ASSERT_NE(m, 0u);
        plat::offer_window_class("VSL.Probe", [] {});
        plat::close_handle(m);
        EXPECT_TRUE(std::filesystem::exists(folder)) << "the offer's socket is still there";
        plat::offer_window_class("", {});
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    if (named) setenv("VSLDIAG_LOCK_DIR", saved.c_str(), 1);
}

}  // namespace
