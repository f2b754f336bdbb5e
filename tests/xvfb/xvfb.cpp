// Xvfb test server: fork + exec with -displayfd, wait for the number, check it answers.
#include "xvfb/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace xvfb {
namespace {

// One deadline covers both waits in the constructor, for the display number and for the first
// connection. The stop limit applies to each signal, so Stop can take about 2 x 3 = 6 s.
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(3);

// Looks through PATH for an executable file, much as execvp will in the child, so that a missing
// server is reported before anything is forked.
bool OnPath(const char* name) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    // With <= an empty last entry is visited too: for "/bin:" the second round has start = 5 =
    // size and tests the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty PATH entry means the current directory.
        std::string file = end > start ? dirs.substr(start, end - start) : std::string(".");
        file += '/';
        file += name;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Waits for the child to exit, up to `timeout`; true when it was reaped.
bool Reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for example because it was already
        // reaped elsewhere; that counts as gone.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        // Tested after waitpid, so the child is checked at least once whatever the timeout.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

bool Installed() { return OnPath("Xvfb"); }

// Failures do not throw: they leave a text in error_ and running() false. After the fork, each
// failure path calls Stop, which also resets pid_.
Server::Server(Screen screen) {
    if (!Installed()) {
        error_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return;
    }
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    const std::string fd = std::to_string(fds[1]);
    const std::string geometry = std::to_string(screen.width) + "x" +
                                 std::to_string(screen.height) + "x" + std::to_string(screen.depth);
    // The array points into fd and geometry, so both strings must stay alive and unchanged until
    // the exec.
    std::vector<const char*> argv = {"Xvfb",     "-displayfd",     fd.c_str(),  "-screen",
                                     "0",        geometry.c_str(), "-nolisten", "tcp",
                                     "-noreset", nullptr};
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Taken before the fork, so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        if (devnull >= 0) close(devnull);
        return;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child already has another parent and must leave by itself.
        if (getppid() != parent) _exit(127);
        fcntl(fds[1], F_SETFD, 0);  // keep the -displayfd end open across exec
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // While the parent holds a write end, read would never see EOF if Xvfb exits early, and the
    // loop would run to its deadline.
    close(fds[1]);
    if (devnull >= 0) close(devnull);
    pid_ = pid;

    // Xvfb writes "N\n" once it accepts connections; EOF means it exited.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (number.find('\n') == std::string::npos) {
        // Worked out anew each round, so interrupted polls and partial reads do not lengthen the
        // total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The line may arrive in pieces, so they are collected until the newline is there.
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    const size_t nl = number.find('\n');
    if (nl == std::string::npos || nl == 0) {
        error_ = "Xvfb did not report a display number";
        Stop();
        return;
    }
    // "7\n" has its newline at index 1 and gives ":7".
    display_ = ":" + number.substr(0, nl);

    // Make sure it answers before handing it out.
    while (std::chrono::steady_clock::now() < deadline) {
        if (Display* dpy = XOpenDisplay(display_.c_str())) {
            XCloseDisplay(dpy);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "Xvfb on " + display_ + " does not answer";
    Stop();
}

Server::~Server() { Stop(); }

void Server::Export() const {
    // The 1 replaces a DISPLAY that is already set; without a running server the variable is left
    // as it was.
    if (running()) setenv("DISPLAY", display_.c_str(), 1);
}

void Server::Stop() {
    // Makes a second call harmless, such as the destructor after an explicit Stop. It also keeps
    // -1 away from kill, which would signal every process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Reap(pid_, kStopTimeout)) {
        // SIGTERM lets the server clean up after itself; SIGKILL cannot be caught, so it comes
        // only after the first wait has run out.
        kill(pid_, SIGKILL);
        Reap(pid_, kStopTimeout);
    }
    pid_ = -1;
}

namespace {
std::unique_ptr<Server> g_environmentServer;
// Error() returns this until SetUp has run; a successful start clears it.
std::string g_environmentError = "the Xvfb environment was not set up";
}  // namespace

void Environment::SetUp() {
    g_environmentServer = std::make_unique<Server>(screen_);
    if (g_environmentServer->running()) {
        g_environmentServer->Export();
        g_environmentError.clear();
    } else {
        g_environmentError = g_environmentServer->error();
    }
}

// Destroying the Server stops the process, and Available() is false from here on.
void Environment::TearDown() { g_environmentServer.reset(); }

bool Environment::Available() { return g_environmentServer && g_environmentServer->running(); }

const std::string& Environment::Error() { return g_environmentError; }

}  // namespace xvfb
