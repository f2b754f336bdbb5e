// Allegro's threaded background manager with the facade's methods: one thread that
// blocks in poll() on Allegro's X connection and a wake-up descriptor, and runs the
// functions Allegro registers (its X input handler) when there is something to read.
#include "background.h"

#include <allegro.h>
#include <xalleg.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace winalleg {
namespace {

constexpr int kMaxFunctions = 16;
constexpr int kNoDisplayMs = 10;        // while Allegro's connection is not open yet
constexpr int64_t kMinGapNs = 1000000;  // at most one run of the functions a millisecond

pthread_mutex_t listLock = PTHREAD_MUTEX_INITIALIZER;
bg_func functions[kMaxFunctions];
int functionCount = 0;

// Held while the functions run and between DISABLE() and ENABLE(); recursive, as a
// function may disable them itself.
pthread_mutex_t interruptLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
thread_local int disabledDepth = 0;

pthread_t thread;
bool threadRunning = false;
int wakeFd = -1;
std::atomic<bool> stopping{false};

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Wake() {
    const uint64_t one = 1;
    const ssize_t written = write(wakeFd, &one, sizeof one);
    (void)written;  // a full counter wakes the thread as well
}

void DisableInterrupts() {
    pthread_mutex_lock(&interruptLock);
    ++disabledDepth;
}

void EnableInterrupts() {
    --disabledDepth;
    pthread_mutex_unlock(&interruptLock);
}

int InterruptsDisabled() { return disabledDepth > 0; }

bool Registered(bg_func f) {
    pthread_mutex_lock(&listLock);
    bool found = false;
    for (int i = 0; i < functionCount && !found; ++i) found = functions[i] == f;
    pthread_mutex_unlock(&listLock);
    return found;
}

void RunFunctions() {
    DisableInterrupts();
    pthread_mutex_lock(&listLock);
    bg_func copy[kMaxFunctions];
    const int count = functionCount;
    for (int i = 0; i < count; ++i) copy[i] = functions[i];
    pthread_mutex_unlock(&listLock);
    for (int i = 0; i < count; ++i)
        if (Registered(copy[i])) copy[i](1);
    EnableInterrupts();
}

// XLOCK() and XUNLOCK() of Allegro's header, written so that C++20 takes the update of
// its volatile count.
void LockConnection() {
    if (_xwin.mutex) _unix_lock_mutex(_xwin.mutex);
    _xwin.lock_count = _xwin.lock_count + 1;
}

void UnlockConnection() {
    if (_xwin.mutex) _unix_unlock_mutex(_xwin.mutex);
    _xwin.lock_count = _xwin.lock_count - 1;
}

// Allegro's connection and whether Xlib holds events already read from it (by another
// thread's call) that nobody has handled.
int ConnectionToWatch(bool* queued) {
    LockConnection();
    Display* display = _xwin.display;
    const int fd = display ? ConnectionNumber(display) : -1;
    *queued = display && XQLength(display) > 0;
    UnlockConnection();
    return fd;
}

void* Run(void*) {
    pthread_setname_np(pthread_self(), "tt-input");
    int64_t lastRun = 0;
    bool due = true;  // once at the start, as Allegro's thread would
    while (!stopping.load()) {
        if (!due) {
            const int fd = ConnectionToWatch(&due);
            if (!due) {
                pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
                const int n =
                    poll(fds, fd >= 0 ? 2 : 1, fd >= 0 ? kBackgroundIdleMs : kNoDisplayMs);
                if (n < 0 && errno != EINTR) break;
                if (fds[0].revents & POLLIN) {
                    uint64_t count;
                    const ssize_t got = read(wakeFd, &count, sizeof count);
                    (void)got;
                }
                // A readable connection, a wake-up, or the idle period over.
                due = true;
            }
            if (stopping.load()) break;
        }
        // Input that the handler leaves unread (say while Allegro's own call holds the
        // connection) must not spin the thread.
        const int64_t gap = Now() - lastRun;
        if (gap < kMinGapNs) {
            const timespec rest{0, static_cast<long>(kMinGapNs - gap)};
            nanosleep(&rest, nullptr);
        }
        lastRun = Now();
        due = false;
        RunFunctions();
    }
    return nullptr;
}

int Init() {
    stopping.store(false);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return -1;
    if (pthread_create(&thread, nullptr, Run, nullptr) != 0) {
        close(wakeFd);
        wakeFd = -1;
        return -1;
    }
    threadRunning = true;
    return 0;
}

void Exit() {
    if (!threadRunning) return;
    stopping.store(true);
    Wake();
    if (pthread_equal(pthread_self(), thread))
        pthread_detach(thread);
    else
        pthread_join(thread, nullptr);
    threadRunning = false;
    close(wakeFd);
    wakeFd = -1;
    pthread_mutex_lock(&listLock);
    functionCount = 0;
    pthread_mutex_unlock(&listLock);
}

int RegisterFunction(bg_func f) {
    pthread_mutex_lock(&listLock);
    const bool room = functionCount < kMaxFunctions;
    if (room) functions[functionCount++] = f;
    pthread_mutex_unlock(&listLock);
    if (room && threadRunning) Wake();
    return room ? 0 : -1;
}

int UnregisterFunction(bg_func f) {
    pthread_mutex_lock(&listLock);
    int found = -1;
    for (int i = 0; i < functionCount; ++i)
        if (functions[i] == f) found = i;
    if (found >= 0) {
        for (int i = found; i + 1 < functionCount; ++i) functions[i] = functions[i + 1];
        --functionCount;
    }
    pthread_mutex_unlock(&listLock);
    return found >= 0 ? 0 : -1;
}

}  // namespace

void TakeOverBackground() {
    _bg_man_pthreads.init = Init;
    _bg_man_pthreads.exit = Exit;
    _bg_man_pthreads.register_func = RegisterFunction;
    _bg_man_pthreads.unregister_func = UnregisterFunction;
    _bg_man_pthreads.enable_interrupts = EnableInterrupts;
    _bg_man_pthreads.disable_interrupts = DisableInterrupts;
    _bg_man_pthreads.interrupts_disabled = InterruptsDisabled;
}

}  // namespace winalleg
