// Showing finished frames in an X11 window, and the modal message box dialog.
// Each uses its own display connection; neither knows about the pipeline or Allegro.
#pragma once

#include <cstdint>

namespace x11 {

enum class Status { Ok, NoDisplay, NotAvailable, OutOfMemory };

struct Presenter;

// Opens a connection to the display named by DISPLAY and prepares to put frames of
// width x height into `window` (an X window id). NotAvailable when the window's screen
// is smaller than the frame or its visual is not TrueColor/DirectColor.
Status CreatePresenter(unsigned long window, int width, int height, Presenter** out);

// Converts an R5G6B5 frame (pitch in pixels) to the window's visual and puts it at
// (0, 0), 1:1, through MIT-SHM where the display offers it, else XPutImage.
void PresentFrame(Presenter& presenter, const uint16_t* pixels, int pitch);

// The display's refresh rate in Hz as the server reports it; 60 when it reports none.
double RefreshRate(const Presenter& presenter);

void DestroyPresenter(Presenter* presenter);

// Shows a modal dialog: title = caption, the body text, one OK button. Transient for
// the top-level window that holds `owner` when owner is non-zero. Returns when it is
// dismissed (OK, Return, Space, Escape, or closed). With no display to open, writes
// "caption: body" to standard error and returns at once.
void ShowMessageBox(unsigned long owner, const char* body, const char* caption);

}  // namespace x11
