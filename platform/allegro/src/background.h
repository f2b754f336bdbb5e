// Allegro's background thread, which reads the window's X input, run by the facade: it
// sleeps until the X connection has something to read instead of waking every
// millisecond.
#pragma once

namespace winalleg {

// Before install_allegro: Allegro's threaded background manager gets the facade's
// methods, so the thread install_allegro starts is ours. It runs the functions Allegro
// registers (its X input handler) when the X connection is readable, when one is
// registered, and every kBackgroundIdleMs besides (which also sends what other threads
// left queued on Allegro's connection); never more often than once a millisecond.
// DISABLE() / ENABLE() keep them from running in between, as with Allegro's own. The
// thread is named "tt-input".
void TakeOverBackground();

inline constexpr int kBackgroundIdleMs = 100;

}  // namespace winalleg
