// Allegro's X11 driver state. Its headers pull in Xlib, whose macros (None, Bool,
// BOOL, Status) clash with the Win32 names, so they stay inside this file.
#include <allegro.h>
#include <xalleg.h>

#include "xwin.h"

namespace winalleg {
namespace {

// The device presents every frame; exposures are left to the next Present.
void IgnoreRedraw(int, int, int, int) {}

}  // namespace

unsigned long DrawingWindow() { return _xwin.window; }

void TakeOverRedraw() { _xwin_window_redrawer = IgnoreRedraw; }

}  // namespace winalleg
