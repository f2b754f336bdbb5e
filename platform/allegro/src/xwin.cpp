// Allegro's X11 driver state. Its headers pull in Xlib, whose macros (None, Bool,
// BOOL, Status) clash with the Win32 names, so they stay inside this file.
#include <allegro.h>
#include <xalleg.h>

#include <dlfcn.h>

#include "xwin.h"

// Allegro makes its screen image a MIT-SHM segment open to every user (mode 0777) and
// never marks it for removal, so it outlives a killed process or X server. It asks the
// server for the extension first: on Allegro's own connection the answer here is no, so
// the image stays in process memory. The device presents by its own path, and Allegro
// never puts that image (see TakeOverRedraw). Every other connection gets the real
// answer.
extern "C" Bool XShmQueryExtension(Display* display) {
    if (display && display == _xwin.display) return False;
    using Query = Bool (*)(Display*);
    static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "XShmQueryExtension"));
    return real ? real(display) : False;
}

// The XPM picture Allegro makes the window's icon pixmap from (its own logo unless the
// program supplies one); exported by the library, not declared in its headers.
extern "C" char** allegro_icon;

namespace winalleg {
namespace {

// The device presents every frame; exposures are left to the next Present.
void IgnoreRedraw(int, int, int, int) {}

}  // namespace

unsigned long DrawingWindow() { return _xwin.window; }

unsigned long ManagedWindow() { return _xwin.wm_window; }

void TakeOverRedraw() { _xwin_window_redrawer = IgnoreRedraw; }

void DropLibraryIcon() { allegro_icon = nullptr; }

}  // namespace winalleg
