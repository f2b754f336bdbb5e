// LoadModel: the mesh and its material and texture tables.
#include <winalleg.h>

#include <new>

#include "render.h"

// Loads the mesh through D3DX and copies the material buffer that comes with it into two parallel
// tables, so that one index stands for a subset, its material and its texture in DrawModel. It
// needs d3dDevice, on which the mesh and the textures are created.
int LoadModel(const char* fileName) {
    ID3DXBuffer* materialBuffer = nullptr;
    DWORD count = 0;
    if (FAILED(D3DXLoadMeshFromXA(fileName, D3DXMESH_SYSTEMMEM, d3dDevice, nullptr, &materialBuffer,
                                  nullptr, &count, &modelMesh))) {
        MessageBoxA(win_get_window(), "Error Loading Mesh", "Mesh Error", MB_OK);
        return 1;
    }
    materialCount = count;
    const D3DXMATERIAL* materials =
        static_cast<const D3DXMATERIAL*>(materialBuffer->GetBufferPointer());

    materialTable = new (std::nothrow) D3DMATERIAL9[materialCount];
    if (!materialTable) return 1;
    textureTable = new (std::nothrow) IDirect3DTexture9*[materialCount];
    if (!textureTable) return 1;

    for (uint32_t i = 0; i < materialCount; ++i) {
        materialTable[i] = materials[i].MatD3D;
        materialTable[i].Ambient = materialTable[i].Diffuse;
        // new[] leaves the pointers unset, and DrawModel passes each entry to SetTexture, where
        // null means no texture.
        textureTable[i] = nullptr;
        if (materials[i].pTextureFilename && lstrlenA(materials[i].pTextureFilename) > 0) {
            if (FAILED(D3DXCreateTextureFromFileA(d3dDevice, materials[i].pTextureFilename,
                                                  &textureTable[i]))) {
                MessageBoxA(win_get_window(), "Error Loading Texture for Mesh", "Texture Error",
                            MB_OK);
                return 1;
            }
        }
    }

    // The materials and their texture names lie inside this buffer, so it has to outlive the loop.
    materialBuffer->Release();
    return 0;
}
