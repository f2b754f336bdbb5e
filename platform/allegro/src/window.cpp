// WM_CLASS, _NET_WM_PID, WM_CLIENT_MACHINE and _NET_WM_ICON on the program's window, set
// before Allegro maps it; and the watch for its destruction. Its own connection, so
// Allegro's (and its lock) are never touched from here.
#include "window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "guard.h"
#include "image/image.h"

namespace winalleg {
namespace {

Display* watch = nullptr;
Window watchedManaged = 0;
Window watchedDrawing = 0;
bool watchRead = false;  // XPending has read the watch connection since WatchWindow

void CloseWatch() {
    if (!watch) return;
    SetWatchConnection(nullptr);
    XCloseDisplay(watch);
    watch = nullptr;
}

void SetClass(Window window) {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    if (name.empty()) name = "turntable";
    std::string className = name;
    if (className[0] >= 'a' && className[0] <= 'z')
        className[0] = static_cast<char>(className[0] - 32);
    XClassHint hint{name.data(), className.data()};
    XSetClassHint(watch, window, &hint);
}

void SetProcess(Window window) {
    char host[HOST_NAME_MAX + 1] = "";
    if (gethostname(host, sizeof host) == 0 && host[0]) {
        host[HOST_NAME_MAX] = 0;
        char* list[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(list, 1, &machine)) {
            XSetWMClientMachine(watch, window, &machine);
            XFree(machine.value);
        }
    }
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(watch, window, XInternAtom(watch, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
}

void SetIcon(Window window) {
    const std::vector<unsigned long> icon = IconProperty();
    if (!icon.empty())
        XChangeProperty(watch, window, XInternAtom(watch, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                        static_cast<int>(icon.size()));
}

}  // namespace

std::vector<unsigned long> IconProperty() {
    std::vector<unsigned long> property;
    if (!tt_window_icon_png) return property;
    for (size_t i = 0;; ++i) {
        size_t size = 0;
        const unsigned char* png = tt_window_icon_png(i, &size);
        if (!png) break;
        image::Image decoded;
        if (!image::Decode(png, size, &decoded)) continue;
        property.push_back(static_cast<unsigned long>(decoded.width));
        property.push_back(static_cast<unsigned long>(decoded.height));
        property.insert(property.end(), decoded.argb.begin(), decoded.argb.end());
    }
    return property;
}

void NameWindow(unsigned long managed) {
    if (managed == 0) return;
    if (!watch) {
        watch = XOpenDisplay(nullptr);
        if (!watch) return;
        SetWatchConnection(watch);
        std::atexit(CloseWatch);  // before Allegro's own exit routine, registered earlier
    }
    SetClass(managed);
    SetProcess(managed);
    SetIcon(managed);
    // Everything is in place before Allegro's connection asks for the window to be mapped.
    XSync(watch, False);
}

void WatchWindow(unsigned long managed, unsigned long drawing) {
    if (!watch) return;
    watchedManaged = managed;
    watchedDrawing = drawing;
    watchRead = false;
    XWindowAttributes attributes;
    for (Window w : {watchedManaged, watchedDrawing}) {
        if (w == 0) continue;
        XSelectInput(watch, w, StructureNotifyMask);
        // A window destroyed before it was selected gives no DestroyNotify, only an error.
        if (!XGetWindowAttributes(watch, w, &attributes)) NoteWindowGone();
    }
}

// Whether the watch connection has bytes to read. Only WindowDestroyed reads it once
// WatchWindow is done, and XPending leaves nothing unread in Xlib's buffers: when the
// socket has nothing and Xlib's queue is empty, there is no news, and this one poll is
// cheaper than XPending's reads that find nothing.
bool WatchReadable() {
    pollfd fd = {ConnectionNumber(watch), POLLIN, 0};
    return poll(&fd, 1, 0) != 0;  // an error too: XPending then finds what it is
}

bool WindowDestroyed() {
    if (WindowGone()) return true;
    if (!watch) return false;
    if (!watchRead) {
        watchRead = true;  // the replies WatchWindow read may have brought events along
    } else if (XQLength(watch) == 0 && !WatchReadable()) {
        return false;
    }
    while (XPending(watch) > 0) {
        XEvent event;
        XNextEvent(watch, &event);
        if (event.type == DestroyNotify && (event.xdestroywindow.window == watchedManaged ||
                                            event.xdestroywindow.window == watchedDrawing))
            NoteWindowGone();
    }
    return WindowGone();
}

}  // namespace winalleg
