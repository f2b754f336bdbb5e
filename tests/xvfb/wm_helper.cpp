// tt-wm: what tests need of a window manager's side of the protocol on a test server.
//   tt-wm close WINDOW  asks WINDOW to close as a close button does (WM_PROTOCOLS /
//                       WM_DELETE_WINDOW client message)
//   tt-wm wait          returns once a window manager manages new windows: a probe
//                       window gets WM_STATE (status 1 after 10 s)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int Close(Display* display, const char* id) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(id, &end, 0);
    if (window == 0 || *end) return 2;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const int sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent ? 0 : 1;
}

// A manager announces itself on the root before it takes over mapping, and a map
// request sent while it starts may be lost: map a probe again until it is managed.
int Wait(Display* display) {
    const Window probe =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XStoreName(display, probe, "tt-wm probe");
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        XUnmapWindow(display, probe);
        XMapWindow(display, probe);
        XSync(display, False);
        for (int i = 0; i < 20; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, probe, wmState, 0, 2, False, AnyPropertyType, &type,
                               &format, &items, &after, &data);
            if (data) XFree(data);
            if (type != 0) {
                XDestroyWindow(display, probe);
                XSync(display, False);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && !std::strcmp(argv[1], "close");
    const bool wait = argc == 2 && !std::strcmp(argv[1], "wait");
    if (!close && !wait) {
        std::fprintf(stderr, "usage: tt-wm close WINDOW | tt-wm wait\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tt-wm: cannot open the display\n");
        return 1;
    }
    const int status = close ? Close(display, argv[2]) : Wait(display);
    if (status == 2) std::fprintf(stderr, "tt-wm: bad window id %s\n", argv[2]);
    XCloseDisplay(display);
    return status;
}
