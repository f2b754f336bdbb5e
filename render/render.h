// Rendering: the device, the model with its material and texture tables, and the
// per-frame transforms and drawing.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>

// Program-wide rendering objects; null or zero until their stage creates them.
extern IDirect3D9* d3dObject;
extern IDirect3DDevice9* d3dDevice;
extern ID3DXMesh* modelMesh;
extern uint32_t materialCount;
extern D3DMATERIAL9* materialTable;       // materialCount entries; ambient = diffuse
extern IDirect3DTexture9** textureTable;  // materialCount entries; null: untextured

// Second start-up stage: the Direct3D object and the device on Allegro's window,
// depth testing on and white ambient light. 0 on success, 1 after a message box.
int CreateRenderDevice();

// The only two render states the program sets, on d3dDevice: depth testing on and
// opaque white global ambient light. Part of CreateRenderDevice; the tools that make a
// headless device in its place call it too.
void SetRenderDeviceStates();

// Third start-up stage: the mesh from the X file `fileName`, its material table and
// its texture table. 0 on success, 1 on failure.
int LoadModel(const char* fileName);

// The world's angle about y at a tick count: ticks * 0.001 radians, reduced to one
// turn [0, 2pi) in double precision, so that every millisecond still moves the model
// at any count up to the 32-bit wrap.
float TickAngle(uint32_t ticks);

// Per frame, before the clear: world turned by TickAngle(tickCount) about y, the
// fixed camera and lens.
void UpdateTransforms();

// Per frame, inside the scene: every subset with its material and texture.
void DrawModel();
