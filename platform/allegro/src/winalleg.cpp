// GFX_DIRECTX_WIN and win_get_window over Allegro's X11 system driver, the ways the
// window can end the frame loop besides a key, and the timer handlers on the facade's
// own timer service.
#include "winalleg.h"

#include <atomic>
#include <cstdint>

#include "background.h"
#include "guard.h"
#include "timer.h"
#include "window.h"
#include "xwin.h"

#undef set_gfx_mode
#undef install_allegro
#undef keypressed
#undef install_timer
#undef install_int
#undef install_int_ex
#undef remove_int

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
    winalleg::DropLibraryIcon();     // Allegro makes the icon pixmap with its window
    winalleg::TakeOverBackground();  // before Allegro starts its background thread
    const int result = install_allegro(system_id, errno_ptr, atexit_ptr);
    if (result == 0) set_close_button_callback(OnCloseButton);
    winalleg::EndStartup();
    return result;
}

extern "C" int win_keypressed(void) {
    if (closeRequested.load() || winalleg::WindowDestroyed()) return TRUE;
    if (keypressed()) return TRUE;
    winalleg::CatchUpTimers();  // the frame that follows reads the count
    return FALSE;
}

extern "C" int win_install_timer(void) {
    // Allegro's timer stays for rest() and the library's own users; with no handler of
    // ours on it, its thread wakes about 36 times a second.
    const int result = install_timer();
    winalleg::StartTimers();
    return result;
}

extern "C" int win_install_int_ex(void (*proc)(void), long speed) {
    // speed counts 1/TIMERS_PER_SECOND seconds
    const int64_t ns = static_cast<int64_t>(speed) * 1000000000 / TIMERS_PER_SECOND;
    return winalleg::InstallHandler(proc, ns) ? 0 : -1;
}

extern "C" int win_install_int(void (*proc)(void), long speed) {
    return winalleg::InstallHandler(proc, static_cast<int64_t>(speed) * 1000000) ? 0 : -1;
}

extern "C" void win_remove_int(void (*proc)(void)) { winalleg::RemoveHandler(proc); }
