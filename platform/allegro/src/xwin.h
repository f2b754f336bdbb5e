// What the facade needs of Allegro's X11 internals, without the X11 headers.
#pragma once

namespace winalleg {

// The X window Allegro draws into, 0 while there is none.
unsigned long DrawingWindow();

// Allegro's managed top-level window (the drawing window's parent), which it creates in
// install_allegro and maps in set_gfx_mode; 0 while there is none.
unsigned long ManagedWindow();

// Keeps Allegro from repainting exposed parts of its window from its screen bitmap.
void TakeOverRedraw();

// Keeps Allegro from giving the window its library logo as the icon pixmap (WM_HINTS):
// the window's icon is the program's, as _NET_WM_ICON.
void DropLibraryIcon();

}  // namespace winalleg
