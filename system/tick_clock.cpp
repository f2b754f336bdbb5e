// The tick clock: the 1 ms tick counter and the interrupt that raises it. Apart from
// the Allegro set-up, so that what only reads the clock does not link Allegro.
#include "system.h"

std::atomic<uint32_t> tickCount{0};

void OnTimerTick() { tickCount.fetch_add(1, std::memory_order_relaxed); }
