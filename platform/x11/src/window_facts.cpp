// QueryWindow: a window's screen size and visual class, for the device's failure line.
// Our headers come first: Xlib defines macros (Status, None, Bool) that clash with them.
#include "x11/x11.h"
#include "error_trap.h"

#include <X11/Xlib.h>
#undef Status

namespace x11 {

bool QueryWindow(unsigned long window, WindowFacts* facts) {
    *facts = WindowFacts{};
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XWindowAttributes attrs{};
    bool ok = false;
    if (window != 0) {
        ErrorTrap trap(display);
        ok = XGetWindowAttributes(display, window, &attrs) != 0 && trap.Finish() == 0;
    }
    if (ok && attrs.screen) {
        facts->exists = true;
        facts->screenWidth = WidthOfScreen(attrs.screen);
        facts->screenHeight = HeightOfScreen(attrs.screen);
        facts->trueColour = attrs.visual && (attrs.visual->c_class == TrueColor ||
                                             attrs.visual->c_class == DirectColor);
    }
    XCloseDisplay(display);
    return true;
}

}  // namespace x11
