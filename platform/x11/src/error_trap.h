// Catching X protocol errors of calls that may fail (a bad window id, a refused
// XShmAttach) instead of Xlib's default handler, which exits the process.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace x11 {

// While alive, errors on `display` are recorded rather than reported; errors on other
// connections go on to the handler that was installed before. The Xlib error handler is
// process-wide, so traps are serialised by a global lock; keep them short.
//   ErrorTrap trap(dpy);  XGetWindowAttributes(...);  if (trap.Finish()) ...
class ErrorTrap {
public:
    // `sync_first` false skips the opening XSync when the caller knows nothing is pending.
    explicit ErrorTrap(Display* display, bool sync_first = true);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to process everything sent so far (XSync) and returns the
    // first error code it reported, 0 when none. Call it after the last request the trap
    // is meant to cover; without it the destructor syncs.
    int Finish();

    // The first error code reported so far, without waiting for the server: for a
    // connection whose every request is the caller's, whose errors are read whenever
    // its events are. The destructor then does not sync either.
    int Collect();

private:
    std::unique_lock<std::mutex> lock_;
    Display* display_;
    XErrorHandler previous_;
    bool finished_ = false;
};

}  // namespace x11
