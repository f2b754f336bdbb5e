// Allegro 4 with the two facilities of its Windows build that the program uses:
// the windowed DirectX graphics driver id and the handle of the Allegro window.
// Here the windowed driver is Allegro's X11 window and the handle its X window.
#pragma once

#include <allegro.h>

#include <windows.h>

// The windowed DirectX driver, AL_ID('D','X','W','N').
#define GFX_DIRECTX_WIN AL_ID('D', 'X', 'W', 'N')

#ifdef __cplusplus
extern "C" {
#endif

// The X window Allegro draws into (the handle used for message boxes and the device),
// or null before Allegro has a window.
HWND win_get_window(void);

// set_gfx_mode that also knows GFX_DIRECTX_WIN: it opens Allegro's X11 windowed
// driver at the requested size, and keeps Allegro from repainting the window, whose
// contents belong to the device that presents into it. Other drivers pass through.
int win_set_gfx_mode(int card, int w, int h, int v_w, int v_h);

#ifdef __cplusplus
}
#endif

#define set_gfx_mode win_set_gfx_mode
