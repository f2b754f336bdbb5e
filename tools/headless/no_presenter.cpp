// The presenter and message box of a tool that never opens a window: no X display is
// ever reached, so the device's calls (and the program's message boxes, which a tool
// links but does not show) are answered here and Xlib is not linked at all. Linked
// ahead of the x11 library, these definitions keep its presenter out of the program;
// they must stay one object file, so that every call into x11 is answered from here.
#include "x11/x11.h"

#include <cstdio>

namespace x11 {

Status CreatePresenter(unsigned long, int, int, Presenter** out) {
    if (out) *out = nullptr;
    return Status::NoDisplay;
}

void PresentFrame(Presenter&, const uint16_t*, int, const Rect*, size_t) {}

void PrepareFrame(Presenter&, const uint16_t*, int, const Rect*, size_t) {}

void SendFrame(Presenter&) {}

bool WindowShown(Presenter&) { return false; }

double RefreshRate(const Presenter&) { return 60.0; }

void DestroyPresenter(Presenter*) {}

bool QueryWindow(unsigned long, WindowFacts* facts) {
    *facts = WindowFacts{};
    return false;
}

// What the box would say, as the real one writes it before it shows.
void ShowMessageBox(unsigned long, const char* body, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", body ? body : "");
}

}  // namespace x11
