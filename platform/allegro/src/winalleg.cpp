// GFX_DIRECTX_WIN and win_get_window over Allegro's X11 system driver, and the ways the
// window can end the frame loop besides a key.
#include "winalleg.h"

#include <atomic>
#include <cstdint>

#include "guard.h"
#include "window.h"
#include "xwin.h"

#undef set_gfx_mode
#undef install_allegro
#undef keypressed

namespace {

std::atomic<bool> closeRequested{false};

// Allegro's event thread calls this when WM_DELETE_WINDOW arrives.
void OnCloseButton() { closeRequested.store(true); }

}  // namespace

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
    winalleg::NameWindow(winalleg::ManagedWindow());
    const int result = set_gfx_mode(GFX_XWINDOWS, w, h, v_w, v_h);
    if (result == 0) winalleg::WatchWindow(winalleg::ManagedWindow(), winalleg::DrawingWindow());
    return result;
}

extern "C" int win_install_allegro(int system_id, int* errno_ptr,
                                   int (*atexit_ptr)(void (*func)(void))) {
    winalleg::BeginStartup();
    winalleg::DropLibraryIcon();  // Allegro makes the icon pixmap with its window
    const int result = install_allegro(system_id, errno_ptr, atexit_ptr);
    if (result == 0) set_close_button_callback(OnCloseButton);
    winalleg::EndStartup();
    return result;
}

extern "C" int win_keypressed(void) {
    if (closeRequested.load() || winalleg::WindowDestroyed()) return TRUE;
    return keypressed();
}
