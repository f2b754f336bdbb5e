// The facade's timer service: handlers counted from the monotonic clock on one thread
// that sleeps until a frame asks for the count (or kIdleWakeMs have passed), then makes
// every call due in one burst. The hand-over is two futex words, so a frame costs the
// caller one sleep and the thread one wake.
#include "timer.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace winalleg {
namespace {

struct Entry {
    TimerHandler handler;
    int64_t periodNs;
    int64_t startNs;  // the monotonic time it was installed at
    uint64_t calls;   // periods elapsed since startNs that it has been called for
};

// The handlers and the thread, under `mutex`.
std::mutex mutex;
std::condition_variable burstDone;  // RemoveHandler waits on it
std::vector<Entry> entries;
bool inBurst = false;
std::thread worker;
bool stopAtExit = false;

// The hand-over between CatchUpTimers and the thread.
std::atomic<uint32_t> wakeWord{0};  // raised to wake the thread
std::atomic<uint32_t> doneWord{0};  // raised by the thread after each burst
std::atomic<int64_t> doneUpTo{0};   // every call due at this monotonic time has been made
std::atomic<int> handlerCount{0};
std::atomic<bool> running{false};
std::atomic<bool> stopping{false};
thread_local bool onTimerThread = false;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sleeps while `word` holds `expected`, for `ns` at most (returns at once when it does not).
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t ns) {
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout,
            nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

// Makes the calls due at `now`, one handler at a time with the lock released, so that a
// handler may install or remove handlers. The list may change meanwhile, so each pass
// starts again from the first entry until one finds nothing due.
void MakeCallsDue(std::unique_lock<std::mutex>& lock, int64_t now) {
    inBurst = true;
    for (bool called = true; called;) {
        called = false;
        for (Entry& entry : entries) {
            if (now < entry.startNs) continue;  // installed during this burst
            const auto due = static_cast<uint64_t>((now - entry.startNs) / entry.periodNs);
            if (due <= entry.calls) continue;
            uint64_t count = due - entry.calls;
            entry.calls = due;
            const TimerHandler handler = entry.handler;
            lock.unlock();
            while (count-- > 0) handler();
            lock.lock();
            called = true;
            break;
        }
    }
    inBurst = false;
    burstDone.notify_all();
}

void Run() {
    pthread_setname_np(pthread_self(), "tt-timer");
    onTimerThread = true;
    while (!stopping.load()) {
        const uint32_t seen = wakeWord.load();
        const int64_t now = Now();  // not before the request that raised wakeWord to `seen`
        {
            std::unique_lock lock(mutex);
            MakeCallsDue(lock, now);
        }
        doneUpTo.store(now);
        doneWord.fetch_add(1);
        FutexWake(doneWord, INT_MAX);
        FutexWait(wakeWord, seen, int64_t{kIdleWakeMs} * 1000000);
    }
}

// Whether every call due at `at` has been made (none is being made either).
bool UpToDate(int64_t at) {
    std::lock_guard lock(mutex);
    if (inBurst) return false;
    for (const Entry& e : entries)
        if (at >= e.startNs && static_cast<uint64_t>((at - e.startNs) / e.periodNs) > e.calls)
            return false;
    return true;
}

// With the mutex held. The thread takes none of the signals the facade handles (the
// threads Allegro starts do not either).
bool StartThread() {
    if (worker.joinable()) return true;
    sigset_t held, old;
    sigemptyset(&held);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signo);
    pthread_sigmask(SIG_BLOCK, &held, &old);
    stopping.store(false);
    try {
        worker = std::thread(Run);
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    running.store(worker.joinable());
    if (running.load() && !stopAtExit) {
        stopAtExit = true;
        std::atexit(StopTimers);  // before Allegro's exit routine, registered earlier
    }
    return running.load();
}

}  // namespace

bool StartTimers() {
    std::lock_guard lock(mutex);
    return StartThread();
}

bool InstallHandler(TimerHandler handler, int64_t periodNs) {
    if (!handler || periodNs <= 0) return false;
    std::lock_guard lock(mutex);
    if (!StartThread()) return false;
    Entry* entry = nullptr;
    for (Entry& e : entries)
        if (e.handler == handler) entry = &e;
    if (!entry) {
        if (entries.size() >= kMaxHandlers) return false;
        entry = &entries.emplace_back();
        entry->handler = handler;
    }
    entry->periodNs = periodNs;
    entry->startNs = Now();
    entry->calls = 0;
    handlerCount.store(static_cast<int>(entries.size()));
    return true;
}

void RemoveHandler(TimerHandler handler) {
    std::unique_lock lock(mutex);
    std::erase_if(entries, [handler](const Entry& e) { return e.handler == handler; });
    handlerCount.store(static_cast<int>(entries.size()));
    // Calls of a burst already begun are made with the lock released; wait for them.
    if (!onTimerThread) burstDone.wait(lock, [] { return !inBurst; });
}

bool CatchUpTimers(int waitMs) {
    if (!running.load() || handlerCount.load() == 0) return true;
    if (onTimerThread) return false;
    const int64_t asked = Now();
    if (UpToDate(asked)) return true;  // asked again within a period: no hand-over
    const int64_t deadline = asked + int64_t{waitMs} * 1000000;
    wakeWord.fetch_add(1);
    FutexWake(wakeWord, 1);
    for (;;) {
        const uint32_t seen = doneWord.load();
        if (doneUpTo.load() >= asked || stopping.load()) return true;
        const int64_t left = deadline - Now();
        if (left <= 0) return false;
        FutexWait(doneWord, seen, left);
    }
}

void StopTimers() {
    std::unique_lock lock(mutex);
    entries.clear();
    handlerCount.store(0);
    if (!worker.joinable()) return;
    stopping.store(true);
    wakeWord.fetch_add(1);
    FutexWake(wakeWord, 1);
    if (onTimerThread) {
        worker.detach();  // exit() from a handler: the thread ends when its burst returns
        running.store(false);
        return;
    }
    lock.unlock();
    worker.join();
    lock.lock();
    running.store(false);
    stopping.store(false);
}

}  // namespace winalleg
