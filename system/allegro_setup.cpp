// StartAllegro: Allegro, its window, timer, keyboard and mouse, and the tick interrupt.
#include <winalleg.h>

#include <cerrno>
#include <cstdlib>

#include "system.h"

int StartAllegro() {
    // Where there is no display to open, Allegro's system driver itself fails to
    // install (and says nothing); the graphics mode can then never be set.
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        MessageBoxA(win_get_window(),
                    allegro_error[0] ? allegro_error
                                     : "Cannot open the X display: is DISPLAY set, and is "
                                       "the X server running?",
                    "Error setting video mode", MB_OK);
        return 1;
    }
    if (set_gfx_mode(GFX_DIRECTX_WIN, kWindowWidth, kWindowHeight, 0, 0) < 0) {
        MessageBoxA(win_get_window(), allegro_error, "Error setting video mode", MB_OK);
        return 1;
    }
    install_timer();
    install_keyboard();
    install_mouse();
    show_mouse(NULL);  // no software cursor drawn over the picture
    install_int(OnTimerTick, 1);
    return 0;
}
