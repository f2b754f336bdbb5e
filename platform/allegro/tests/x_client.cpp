// Input from another X client and the wake counts of this process's threads.
#include "x_client.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace xclient {

// Injects key and pointer input over short-lived X connections, and reads per-thread wake counts
// from /proc. Each input call opens its own display and closes it before returning, so the server
// sees a separate client and no state carries over between calls.
bool SendKey(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, XK_a);
    for (int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
    }
    // Waits until the server has handled both events; the receiving client may still read them
    // later, so callers poll.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool MovePointer(unsigned long window, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

std::map<int, Thread> ThreadWakes() {
    std::map<int, Thread> threads;
    const int self = static_cast<int>(syscall(SYS_gettid));
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return threads;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        // "." and ".." convert to 0 and are skipped here too.
        if (tid <= 0 || tid == self) continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        // Creates the entry before reading, so a thread that exits meanwhile stays with zero
        // wakes.
        Thread& thread = threads[tid];
        std::getline(std::ifstream(base + "/comm"), thread.name);
        std::ifstream status(base + "/status");
        // Matching at position 0 rejects "nonvoluntary_ctxt_switches:"; the count starts after the
        // prefix's 24 characters.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                thread.wakes = std::strtoul(line.c_str() + 24, nullptr, 10);
    }
    closedir(dir);
    return threads;
}

}  // namespace xclient
