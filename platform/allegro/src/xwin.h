// What the facade needs of Allegro's X11 internals, without the X11 headers.
#pragma once

namespace winalleg {

// The X window Allegro draws into, 0 while there is none.
unsigned long DrawingWindow();

// Keeps Allegro from repainting exposed parts of its window from its screen bitmap.
void TakeOverRedraw();

}  // namespace winalleg
