// Window, input and clock: the Allegro set-up and the 1 ms tick counter.
#pragma once

#include <atomic>
#include <cstdint>

// 1 ms timer ticks since the tick interrupt was installed; written only by
// OnTimerTick, read by UpdateTransforms; wraps modulo 2^32.
extern std::atomic<uint32_t> tickCount;

// The window's size in pixels, as StartAllegro opens it. The device's back buffer
// (render/device.cpp) has the same size, which the build checks.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

// First start-up stage: Allegro, the 800 x 600 window, timer, keyboard, mouse and the
// tick interrupt. 0 on success; 1 after telling the user why not.
int StartAllegro();

// Allegro's timer thread calls this once per millisecond.
void OnTimerTick();
