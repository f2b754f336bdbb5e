// A second X client for the facade's tests: sends input to a window the way another
// program would, and counts the wakes of this process's threads. Xlib stays inside
// x_client.cpp (its macros clash with the Win32 names).
#pragma once

#include <map>
#include <string>

namespace xclient {

// Sends a KeyPress and KeyRelease of the key 'a' to `window` (XSendEvent); false when
// the display cannot be opened.
bool SendKey(unsigned long window);

// Moves the pointer to (x, y) in `window`.
bool MovePointer(unsigned long window, int x, int y);

// Voluntary context switches of each thread of this process but the calling one, by
// thread id, with the thread's name.
struct Thread {
    std::string name;
    unsigned long wakes = 0;
};
std::map<int, Thread> ThreadWakes();

}  // namespace xclient
