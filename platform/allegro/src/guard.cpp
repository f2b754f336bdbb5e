// Signal handlers, the X error and I/O error handlers, and the removal of the process's
// shared-memory segments: the endings that do not go through the frame loop.
#include "guard.h"

#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstring>

namespace winalleg {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
bool ignoredAtStart[sizeof kSignals / sizeof kSignals[0]];
sigset_t heldBack;

std::atomic<unsigned long long> startTime{0};  // seconds since the epoch
std::atomic<bool> windowGone{false};
std::atomic<Display*> watchDisplay{nullptr};
std::atomic<bool> leaving{false};

const char* ProgramName() {
    return program_invocation_short_name && *program_invocation_short_name
               ? program_invocation_short_name
               : "turntable";
}

void OnSignal(int signo) {
    const int saved = errno;
    RemoveOwnSegments();
    // SA_RESETHAND has put the default action back and SA_NODEFER left the signal
    // unblocked: raising it again ends the process by it.
    raise(signo);
    errno = saved;
}

// The connection is gone: whatever thread noticed first says so once and ends the
// process at once; Allegro's exit routine is skipped, it would only talk to the dead
// connection.
int OnIoError(Display* display) {
    if (leaving.exchange(true)) {
        for (;;) pause();  // the first thread is ending the process
    }
    RemoveOwnSegments();
    char line[512];
    const char* name = display ? DisplayString(display) : nullptr;
    const int n = std::snprintf(line, sizeof line, "%s: lost the connection to the X display %s\n",
                                ProgramName(), name && *name ? name : "");
    if (n > 0) {
        const ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
        (void)written;
    }
    _exit(1);
}

// Xlib's default prints several lines and exits. A request about the window after it
// was destroyed is expected and said nothing of; anything else is one line, and the
// program goes on.
int OnXError(Display* display, XErrorEvent* event) {
    if (display == watchDisplay.load()) {
        if (event->error_code == BadWindow) windowGone.store(true);
        return 0;  // the watch's requests are best effort
    }
    if (windowGone.load() && (event->error_code == BadWindow || event->error_code == BadDrawable ||
                              event->error_code == BadMatch))
        return 0;
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: X error: %s (request %d.%d, resource 0x%lx)\n", ProgramName(), text,
                 event->request_code, event->minor_code, event->resourceid);
    std::fflush(stderr);
    return 0;
}

// The digits of the next field at p (blanks skipped; a key's minus sign is dropped, only
// shmid and cpid are used); false when there is none before the end of the line.
bool NextNumber(const char*& p, const char* end, unsigned long long* value) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '-') ++p;
    if (p == end || *p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned>(*p++ - '0');
    *value = v;
    return true;
}

// One line of /proc/sysvipc/shm: key shmid perms size cpid lpid nattch uid gid cuid cgid
// atime dtime ctime ... A segment is ours when we created it (cpid) since we started
// (ctime): one left by a dead process that had our id is not.
void RemoveIfOurs(const char* line, const char* end, unsigned long long pid) {
    unsigned long long fields[14];
    const char* p = line;
    for (unsigned long long& f : fields)
        if (!NextNumber(p, end, &f)) return;  // the header, or a short line
    if (fields[4] == pid && fields[13] >= startTime.load())
        shmctl(static_cast<int>(fields[1]), IPC_RMID, nullptr);
}

}  // namespace

void RemoveOwnSegments() {
    const int fd = open("/proc/sysvipc/shm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto pid = static_cast<unsigned long long>(getpid());
    char buffer[4096];
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + used, sizeof buffer - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<size_t>(n);
        size_t start = 0;
        for (size_t i = 0; i < used; ++i) {
            if (buffer[i] != '\n') continue;
            RemoveIfOurs(buffer + start, buffer + i, pid);
            start = i + 1;
        }
        if (start == 0 && used == sizeof buffer) start = used;  // a line longer than the buffer
        std::memmove(buffer, buffer + start, used - start);
        used -= start;
    }
    if (used > 0) RemoveIfOurs(buffer, buffer + used, pid);
    close(fd);
}

void BeginStartup() {
    startTime.store(static_cast<unsigned long long>(time(nullptr)));
    sigemptyset(&heldBack);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaddset(&heldBack, kSignals[i]);
        struct sigaction old {};
        sigaction(kSignals[i], nullptr, &old);
        ignoredAtStart[i] = old.sa_handler == SIG_IGN;  // nohup, or a background job
    }
    pthread_sigmask(SIG_BLOCK, &heldBack, nullptr);
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnXError);
}

void EndStartup() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (ignoredAtStart[i]) {
            action.sa_handler = SIG_IGN;
        } else {
            action.sa_handler = OnSignal;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
        }
        sigaction(kSignals[i], &action, nullptr);
    }
    pthread_sigmask(SIG_UNBLOCK, &heldBack, nullptr);
}

void NoteWindowGone() { windowGone.store(true); }

bool WindowGone() { return windowGone.load(); }

void SetWatchConnection(Display* display) { watchDisplay.store(display); }

}  // namespace winalleg
