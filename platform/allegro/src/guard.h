// How the process ends when it is not the frame loop that ends it: SIGINT, SIGTERM and
// SIGHUP, a lost X connection, X errors; and the shared memory it leaves behind.
#pragma once

struct _XDisplay;

namespace winalleg {

// Before install_allegro: holds SIGINT, SIGTERM and SIGHUP back on the calling thread
// (so the threads Allegro starts never take them), notes which of them the process was
// started with ignored, and installs the X error and I/O error handlers.
void BeginStartup();

// After install_allegro: the three signals get our handler in place of Allegro's (those
// ignored at start stay ignored) and are let through again; any that came in between
// is handled then. The handler marks the process's shared memory for removal and ends
// the process by the signal itself (the shell reports 128 + its number); it writes
// nothing and makes no X call.
void EndStartup();

// Marks every System V shared-memory segment this process created for removal, so it
// goes when its last user detaches. Safe in a signal handler.
void RemoveOwnSegments();

// The window has been destroyed: from now on X errors about it are expected and not
// reported.
void NoteWindowGone();
bool WindowGone();

// On this connection (the window watch's, whose requests are all about the window) a
// BadWindow error means the window has gone; no error there is reported.
void SetWatchConnection(_XDisplay* display);

}  // namespace winalleg
