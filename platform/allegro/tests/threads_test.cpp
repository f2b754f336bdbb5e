// Allegro's services over the facade's threads, on a private X server: keys, the mouse
// and rest() still work with the input thread that waits for X input and the timer
// thread of our own; the tick count is exact whenever keypressed() returns false; and
// while frames go by, no thread wakes anywhere near once a millisecond.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "x_client.h"
#include "xvfb/xvfb.h"

#include <winalleg.h>

namespace {

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::atomic<uint32_t> ticks{0};
std::atomic<bool> tickedOnCaller{false};
std::thread::id caller;

void Tick() {
    if (std::this_thread::get_id() == caller) tickedOnCaller.store(true);
    ticks.fetch_add(1, std::memory_order_relaxed);
}

// Polls `done` every 5 ms for up to 5 s.
template <class F>
bool WaitFor(F done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The server outlives the process's exit routines (it is made before the facade
// registers its own), so nothing Allegro or the facade closes at exit finds it gone.
xvfb::Server& Server() {
    static xvfb::Server server;
    return server;
}

// Allegro starts once a process, as in the program, and ends with the process's exit
// routines.
class FacadeThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Server().running()) return;
        Server().Export();
        caller = std::this_thread::get_id();
        // The program's start-up, as system/allegro_setup.cpp does it.
        started = install_allegro(SYSTEM_AUTODETECT, &errno, atexit) == 0 &&
                  set_gfx_mode(GFX_DIRECTX_WIN, 320, 200, 0, 0) == 0;
        if (!started) return;
        install_timer();
        install_keyboard();
        install_mouse();
        show_mouse(NULL);
        installedBefore = Now();
        started = install_int(Tick, 1) == 0;
        installedAfter = Now();
    }
    void SetUp() override {
        if (!Server().running()) GTEST_SKIP() << "no Xvfb: " << Server().error();
        ASSERT_TRUE(started) << allegro_error;
    }
    static inline bool started = false;
    static inline int64_t installedBefore = 0;
    static inline int64_t installedAfter = 0;
};

TEST_F(FacadeThreads, KeysMouseAndRestWork) {
    const auto window = reinterpret_cast<uintptr_t>(win_get_window());
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(keypressed());
    ASSERT_TRUE(xclient::SendKey(window));
    ASSERT_TRUE(WaitFor([] { return keypressed() != 0; })) << "the key never arrived";
    EXPECT_EQ(readkey() & 0xff, 'a');

    // Allegro moves its mouse by the pointer's motion (the first motion after a warp of
    // its own is taken for the warp's echo).
    position_mouse(20, 20);
    ASSERT_TRUE(xclient::MovePointer(window, 100, 50));
    ASSERT_TRUE(xclient::MovePointer(window, 150, 120));
    ASSERT_TRUE(WaitFor([] { return mouse_x != 20 || mouse_y != 20; })) << "the mouse never moved";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int x = mouse_x, y = mouse_y;
    ASSERT_TRUE(xclient::MovePointer(window, 160, 125));
    EXPECT_TRUE(WaitFor([x, y] { return mouse_x == x + 10 && mouse_y == y + 5; }))
        << "the mouse is at " << mouse_x << "," << mouse_y << ", not " << x + 10 << "," << y + 5;

    // rest() waits on Allegro's own timer, which is still installed.
    const int64_t before = Now();
    rest(30);
    EXPECT_GE(Now() - before, 30000000);
}

TEST_F(FacadeThreads, FramesSeeExactTicksAndThreadsSleep) {
    const auto before = xclient::ThreadWakes();
    const int64_t start = Now();
    int frames = 0, exact = 0;
    while (Now() - start < 1000000000) {
        ++frames;
        const int64_t asked = Now();
        ASSERT_FALSE(keypressed());
        const uint32_t seen = ticks.load(std::memory_order_relaxed);
        const int64_t read = Now();
        // keypressed() waits a few milliseconds at most: on a loaded machine the count
        // may be late, but never early.
        EXPECT_LE(seen, static_cast<uint32_t>((read - installedBefore) / 1000000));
        if (seen >= static_cast<uint32_t>((asked - installedAfter) / 1000000)) ++exact;
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    const double seconds = static_cast<double>(Now() - start) / 1e9;
    const auto after = xclient::ThreadWakes();
    // Without the catch-up a frame would find the count exact only by chance (about one
    // in 20, the timer thread's longest sleep in milliseconds).
    EXPECT_GE(exact * 3, frames) << exact << " of " << frames << " frames saw the exact count";
    EXPECT_FALSE(tickedOnCaller.load());

    bool sawInput = false, sawTimer = false;
    for (const auto& [tid, thread] : after) {
        sawInput |= thread.name == "tt-input";
        sawTimer |= thread.name == "tt-timer";
        const auto was = before.find(tid);
        if (was == before.end()) continue;
        const double rate = static_cast<double>(thread.wakes - was->second.wakes) / seconds;
        EXPECT_LT(rate, 200) << thread.name << " (" << tid << ") wakes " << rate
                             << " times a second";
    }
    EXPECT_TRUE(sawInput && sawTimer) << "the facade's threads are not running";
}

}  // namespace
