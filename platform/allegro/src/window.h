// The program's window as other clients see it (class, process, machine, icon), and
// whether it still exists; over a display connection of the facade's own.
#pragma once

#include <cstddef>
#include <vector>

// The program's icon as PNG files, smallest first: entry `index`, or null past the last.
// Defined by a source the build generates for the program (cmake/Icon.cmake); tools that
// link the facade without it get a window without an icon.
extern "C" const unsigned char* tt_window_icon_png(size_t index, size_t* size)
    __attribute__((weak));

namespace winalleg {

// Opens the watch connection and, on `managed` (the top-level, not yet mapped), sets
// WM_CLASS to the program's name and its capitalised form, _NET_WM_PID, WM_CLIENT_MACHINE
// and the icon as _NET_WM_ICON in place of Allegro's. Does nothing without a display.
void NameWindow(unsigned long managed);

// Starts watching `managed` and `drawing` for their destruction.
void WatchWindow(unsigned long managed, unsigned long drawing);

// True once either window has been destroyed (by anyone). Reads what the server has
// sent without waiting for more; called from the thread that runs the frame loop.
bool WindowDestroyed();

// The icon's _NET_WM_ICON value: for each PNG that decodes, width, height, then its
// pixels as 0xAARRGGBB, one per element. Empty when there is none.
std::vector<unsigned long> IconProperty();

}  // namespace winalleg
