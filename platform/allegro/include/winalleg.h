// Allegro 4 with the two facilities of its Windows build that the program uses:
// the windowed DirectX graphics driver id and the handle of the Allegro window.
// Here the windowed driver is Allegro's X11 window and the handle its X window.
//
// The window also lives as a window on this platform is expected to: a close request
// from the window manager (WM_DELETE_WINDOW) or the window being destroyed makes
// keypressed() true, as a key would; a lost X connection ends the process with status 1
// and one line on standard error; SIGINT, SIGTERM and SIGHUP end it by the signal
// (status 128 + its number) with nothing written. See install_allegro below.
//
// Timer handlers (install_int) run on a timer thread of the facade's, which wakes when
// keypressed() asks for them to be brought up to date (before each frame) rather than
// every millisecond; the thread that reads the window's input sleeps until there is
// input. See install_int below.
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
// contents belong to the device that presents into it, and from putting its screen
// image in shared memory. Before the window is mapped it gets WM_CLASS (the program's
// name, capitalised as the class), _NET_WM_PID, WM_CLIENT_MACHINE and the program's
// icon (_NET_WM_ICON). Other drivers pass through.
int win_set_gfx_mode(int card, int w, int h, int v_w, int v_h);

// install_allegro that makes the endings above certain from its first moment: SIGINT,
// SIGTERM and SIGHUP are held back while Allegro starts, then handled by the facade in
// place of Allegro's handler (which would print a line naming the library); a signal
// the process was started with ignored (nohup) stays ignored. X errors are reported in
// one line naming the program (none about a window already destroyed) instead of
// ending the process.
int win_install_allegro(int system_id, int* errno_ptr, int (*atexit_ptr)(void (*func)(void)));

// keypressed(), also true once the window manager asked the window to close or the
// window was destroyed. Nothing is put in the keyboard buffer. When it returns false the
// timer handlers are up to date (see install_int).
int win_keypressed(void);

// install_timer: Allegro's timer module (for rest() and the library's own use) and the
// facade's timer thread, on which the handlers below run.
int win_install_timer(void);

// install_int / install_int_ex: `proc` is called once for every `speed` milliseconds
// (install_int_ex: 1/TIMERS_PER_SECOND seconds) elapsed since the call, on the facade's
// timer thread, never on the caller's. The calls are counted from the monotonic clock
// and made in bursts, whenever the thread wakes: at the latest 20 ms after its last
// burst, and whenever keypressed() returns false, which waits (a few milliseconds at
// most) until every call due at its start has been made, so the frame after it sees an
// exact count. Installing a `proc` again sets its period and counts from then. Returns
// 0, or -1 when the speed is not positive or 16 handlers are installed.
int win_install_int(void (*proc)(void), long speed);
int win_install_int_ex(void (*proc)(void), long speed);

// remove_int: once it returns, `proc` is not running and is not called again.
void win_remove_int(void (*proc)(void));

#ifdef __cplusplus
}
#endif

#define set_gfx_mode win_set_gfx_mode
#define install_allegro win_install_allegro
#define keypressed win_keypressed
#define install_timer win_install_timer
#define install_int win_install_int
#define install_int_ex win_install_int_ex
#define remove_int win_remove_int
