// What this layer offers beyond Direct3D 9, for tests, tools and benchmarks.
//
// Headless devices: CreateDevice with Windowed = TRUE and neither a focus window nor
// a device window gives a device that renders into its back buffer and presents
// nowhere. Its back buffer is read with D3D9LayerReadBackBuffer.
//
// Environment read by the layer (never by the program; the README lists all of it):
//   TURNTABLE_THREADS   drawing threads of the rasterizer (0 or 1: the calling thread
//                       only). Unset: chosen frame by frame from the work, up to the
//                       hardware's threads (at most 8): one for a frame that takes under
//                       a quarter of the refresh period on one thread, all of them for
//                       one over half, and all without pacing (INTERVAL_IMMEDIATE).
//   TURNTABLE_D3D9_TRACE  the name of a file the device appends two lines to when it is
//                       destroyed (released for the last time): "presents N" (its
//                       Present calls) and "drawn M" (those whose frame was drawn). The
//                       file is created if need be; nothing is written while the device
//                       lives, nor when the process ends without releasing it (a signal,
//                       a lost display), so the lines also tell that it was released.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

// Copies the back buffer (R5G6B5, top row first, width * height entries) after all
// drawing so far has finished.
HRESULT D3D9LayerReadBackBuffer(IDirect3DDevice9* device, std::vector<uint16_t>* pixels,
                                UINT* width, UINT* height);

// DrawIndexedPrimitiveUP for a triangle list, without waiting: the vertex and index
// memory must stay unchanged until the device has finished drawing (Present,
// D3D9LayerReadBackBuffer or D3D9LayerFinish). Meshes that own their memory use it.
HRESULT D3D9LayerDrawIndexedTriangles(IDirect3DDevice9* device, UINT minVertexIndex,
                                      UINT numVertices, UINT triangleCount, const void* indexData,
                                      D3DFORMAT indexFormat, const void* vertexData,
                                      UINT vertexStride);

// Waits until all drawing handed to the device so far is done.
HRESULT D3D9LayerFinish(IDirect3DDevice9* device);

// Frames presented by the device so far, and of those the ones that found the drawing
// handed in since the present before done: while the window cannot be seen Present
// leaves it undone, and the next frame's clear drops it, unless the back buffer is read
// first (which draws it, and the next present counts it).
uint64_t D3D9LayerPresentCount(IDirect3DDevice9* device);
uint64_t D3D9LayerDrawnCount(IDirect3DDevice9* device);

// The number of threads the next frame is drawn on.
unsigned D3D9LayerDrawingThreads(IDirect3DDevice9* device);

// The presentation parameters of a headless device of this size, for CreateDevice with
// no focus window: R5G6B5 colour, a D16 depth buffer, discard, windowed with no device
// window, presents at once.
D3DPRESENT_PARAMETERS D3D9LayerHeadlessParameters(UINT width, UINT height);
