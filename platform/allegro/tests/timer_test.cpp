// The timer service: each handler is called once per period elapsed (counted from the
// monotonic clock), on the timer thread, exactly up to date after a catch-up; removed
// handlers are not called again.
#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "timer.h"

namespace {

using winalleg::CatchUpTimers;
using winalleg::InstallHandler;
using winalleg::RemoveHandler;

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::array<std::atomic<uint64_t>, 3> calls;
std::array<std::atomic<bool>, 3> onCallerThread;
std::thread::id caller;

template <int N>
void Count() {
    if (std::this_thread::get_id() == caller) onCallerThread[N].store(true);
    calls[N].fetch_add(1);
}
constexpr winalleg::TimerHandler kCounters[] = {Count<0>, Count<1>, Count<2>};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        caller = std::this_thread::get_id();
        for (auto& c : calls) c.store(0);
        for (auto& b : onCallerThread) b.store(false);
    }
    void TearDown() override { winalleg::StopTimers(); }
};

// Over a few hundred milliseconds of uneven frames, the count after each catch-up lies
// between the periods elapsed from the latest possible start to the moment it was
// asked for and those from the earliest possible start to the moment it was read.
TEST_F(TimerTest, CountIsExactAfterCatchUp) {
    const int64_t periods[] = {1000000, 3000000, 250000};  // 1 ms, 3 ms, 1/4 ms
    int64_t installedBefore[3], installedAfter[3];
    for (int i = 0; i < 3; ++i) {
        installedBefore[i] = Now();
        ASSERT_TRUE(InstallHandler(kCounters[i], periods[i]));
        installedAfter[i] = Now();
    }
    // Uneven frames, then frames that ask again at once (within a period, mostly).
    for (int frame = 0; frame < 540; ++frame) {
        if (frame < 40) std::this_thread::sleep_for(std::chrono::milliseconds(frame % 7 * 3));
        const int64_t asked = Now();
        ASSERT_TRUE(CatchUpTimers(2000)) << "frame " << frame;
        uint64_t got[3];
        for (int i = 0; i < 3; ++i) got[i] = calls[i].load();
        const int64_t read = Now();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(got[i], static_cast<uint64_t>((asked - installedAfter[i]) / periods[i]))
                << "handler " << i << ", frame " << frame;
            EXPECT_LE(got[i], static_cast<uint64_t>((read - installedBefore[i]) / periods[i]))
                << "handler " << i << ", frame " << frame;
        }
    }
    EXPECT_GT(calls[0].load(), 100u);
    for (auto& b : onCallerThread) EXPECT_FALSE(b.load()) << "a handler ran on the caller's thread";
}

// Without catch-ups the thread still wakes on its own, and the count is never ahead.
TEST_F(TimerTest, CountsWithoutCatchUp) {
    const int64_t before = Now();
    ASSERT_TRUE(InstallHandler(Count<0>, 1000000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t got = calls[0].load();
    EXPECT_GT(got, 0u);
    EXPECT_LE(got, static_cast<uint64_t>((Now() - before) / 1000000));
}

TEST_F(TimerTest, ReinstallRestartsAndRemoveStops) {
    ASSERT_TRUE(InstallHandler(Count<0>, 1000000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(CatchUpTimers(2000));
    // A new period counts from the new installation: at 100 ms, none are due yet.
    ASSERT_TRUE(InstallHandler(Count<0>, 100000000));
    const uint64_t before = calls[0].load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(CatchUpTimers(2000));
    EXPECT_EQ(calls[0].load(), before);

    ASSERT_TRUE(InstallHandler(Count<1>, 1000000));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(CatchUpTimers(2000));
    RemoveHandler(Count<1>);
    const uint64_t removedAt = calls[1].load();
    EXPECT_GT(removedAt, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(CatchUpTimers(2000));
    EXPECT_EQ(calls[1].load(), removedAt);
}

TEST_F(TimerTest, RefusesBadPeriods) {
    EXPECT_FALSE(InstallHandler(Count<0>, 0));
    EXPECT_FALSE(InstallHandler(Count<0>, -1000000));
    EXPECT_FALSE(InstallHandler(nullptr, 1000000));
    EXPECT_TRUE(CatchUpTimers()) << "nothing to catch up";
}

}  // namespace
