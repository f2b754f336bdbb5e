// The program-wide rendering objects, null or zero until their start-up stage.
#include "render.h"

IDirect3D9* d3dObject = nullptr;
IDirect3DDevice9* d3dDevice = nullptr;
ID3DXMesh* modelMesh = nullptr;
uint32_t materialCount = 0;
D3DMATERIAL9* materialTable = nullptr;
IDirect3DTexture9** textureTable = nullptr;
