// Showing finished frames in an X11 window, and the modal message box dialog.
// Each uses its own display connection; neither knows about the pipeline or Allegro.
#pragma once

#include <cstddef>
#include <cstdint>

namespace x11 {

enum class Status { Ok, NoDisplay, NotAvailable, OutOfMemory };

struct Presenter;

// Opens a connection to the display named by DISPLAY and prepares to put frames of
// width x height into `window` (an X window id). NoDisplay when the display does not
// open; NotAvailable for a window id the server does not know, a size that is not
// positive, when the window's screen is smaller than the frame, or when its visual is
// not TrueColor/DirectColor. Sets *out to nullptr first and to the presenter on Ok.
// TT_X11_NO_SHM=1 in the environment forces the XPutImage path (for tests).
Status CreatePresenter(unsigned long window, int width, int height, Presenter** out);

// A rectangle of frame pixels with exclusive ends; empty when x0 >= x1 or y0 >= y1.
struct Rect {
    int x0, y0, x1, y1;
};

// Converts an R5G6B5 frame (pitch in pixels, >= width) to the window's visual and puts
// it at (0, 0), 1:1, through MIT-SHM where the display offers it, else XPutImage. Returns
// once the frame is sent, without waiting for the server to put it (SyncFrames waits).
// If the window has gone away, the frame and all later ones are dropped (no X error
// reaches the process).
// `changed`, when given, is a list of `count` rectangles outside which the frame is the
// one presented before: only they are converted and sent (nothing for empty ones),
// except when the window may not show the last frame (the first frame, after an Expose,
// after it was hidden), which gets the whole frame.
void PresentFrame(Presenter& presenter, const uint16_t* pixels, int pitch,
                  const Rect* changed = nullptr, size_t count = 1);

// PresentFrame in two steps: PrepareFrame converts the frame (what changed of it) into
// the image, SendFrame puts what was converted since the last SendFrame. A caller that
// waits between the two converts a frame while its pixels are still in the cache and
// sends it when its time comes. The pixels are read by PrepareFrame only.
void PrepareFrame(Presenter& presenter, const uint16_t* pixels, int pitch,
                  const Rect* changed = nullptr, size_t count = 1);
void SendFrame(Presenter& presenter);

// Returns once the server has put every frame sent so far (one round trip); for a caller
// that reads the window back.
void SyncFrames(Presenter& presenter);

// Reads the window's events that have arrived, without a round trip to the server, and
// says whether anyone can see a frame: false while the window or a parent is unmapped,
// the window is iconified (_NET_WM_STATE_HIDDEN) or fully covered, or it is gone.
bool WindowShown(Presenter& presenter);

// The display's refresh rate in Hz as the server reports it; 60 when it reports none.
double RefreshRate(const Presenter& presenter);

void DestroyPresenter(Presenter* presenter);

// What a window offers for presenting, to say why CreatePresenter refused it.
struct WindowFacts {
    bool exists = false;  // the server knows the id
    int screenWidth = 0;  // of the window's screen
    int screenHeight = 0;
    bool trueColour = false;  // TrueColor or DirectColor visual
};

// Asks the server named by DISPLAY about `window` (its own short-lived connection).
// False when the display does not open.
bool QueryWindow(unsigned long window, WindowFacts* facts);

// Shows a modal dialog: title = caption, the body text, one OK button. Transient for
// the top-level window that holds `owner` when owner is non-zero (a bad id is ignored),
// and centred over it, else over the screen. Returns when it is dismissed (OK, Return,
// KP_Enter, Space, Escape, or closed by the window manager), or when the connection to
// the server breaks. Text is UTF-8, or Latin-1 when it is not valid UTF-8; null counts
// as "". Writes "caption: body\n" to standard error first; with no display to open,
// returns then. TT_X11_CORE_FONTS=1 draws with the core font instead of Xft.
void ShowMessageBox(unsigned long owner, const char* body, const char* caption);

}  // namespace x11
