// win_get_window for programs that never start Allegro (the tools that draw the
// program's frame without a window): there is no Allegro window, so it is null.
#include "winalleg.h"

extern "C" HWND win_get_window(void) { return nullptr; }
