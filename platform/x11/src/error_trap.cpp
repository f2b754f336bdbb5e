// Error trap: one process-wide handler, armed for one display at a time.
#include "error_trap.h"

namespace x11 {
namespace {

std::mutex g_lock;
Display* g_display = nullptr;
XErrorHandler g_previous = nullptr;
int g_error = 0;

int Handler(Display* display, XErrorEvent* event) {
    if (display == g_display) {
        if (g_error == 0) g_error = event->error_code;
        return 0;
    }
    return g_previous ? g_previous(display, event) : 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display, bool sync_first) : lock_(g_lock), display_(display) {
    // Errors of requests sent before the trap belong to their sender, not to us.
    if (sync_first) XSync(display_, False);
    g_display = display_;
    g_error = 0;
    previous_ = XSetErrorHandler(Handler);
    g_previous = previous_;
}

ErrorTrap::~ErrorTrap() {
    if (!finished_) XSync(display_, False);
    XSetErrorHandler(previous_);
    g_display = nullptr;
    g_previous = nullptr;
}

int ErrorTrap::Finish() {
    XSync(display_, False);
    finished_ = true;
    return g_error;
}

int ErrorTrap::Collect() {
    finished_ = true;
    return g_error;
}

}  // namespace x11
