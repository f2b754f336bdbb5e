// ReleaseResources: the rendering objects released in reverse order of their making.
#include "app.h"
#include "render.h"

void ReleaseResources() {
    delete[] materialTable;
    if (textureTable) {
        for (uint32_t i = 0; i < materialCount; ++i)
            if (textureTable[i]) textureTable[i]->Release();
        delete[] textureTable;
    }
    if (modelMesh) modelMesh->Release();
    if (d3dDevice) d3dDevice->Release();
    if (d3dObject) d3dObject->Release();
}
