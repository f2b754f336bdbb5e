// GFX_DIRECTX_WIN and win_get_window over Allegro's X11 system driver.
#include "winalleg.h"

#include <cstdint>

#include "xwin.h"

#undef set_gfx_mode

extern "C" HWND win_get_window(void) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(winalleg::DrawingWindow()));
}

extern "C" int win_set_gfx_mode(int card, int w, int h, int v_w, int v_h) {
    if (card != GFX_DIRECTX_WIN) return set_gfx_mode(card, w, h, v_w, v_h);
    if (w <= 0 || h <= 0 || v_w < 0 || v_h < 0) {
        // The X11 driver takes any size, even negative ones; a window cannot.
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Unsupported screen size"));
        return -1;
    }
    winalleg::TakeOverRedraw();
    return set_gfx_mode(GFX_XWINDOWS, w, h, v_w, v_h);
}
