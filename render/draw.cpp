// UpdateTransforms and DrawModel: the per-frame work on the model.
#include "render.h"
#include "system.h"

void UpdateTransforms() {
    const float angle = static_cast<float>(tickCount.load(std::memory_order_relaxed)) * 0.001f;

    D3DXMATRIX world;
    D3DXMatrixRotationY(&world, angle);
    d3dDevice->SetTransform(D3DTS_WORLD, &world);

    D3DXMATRIX view;
    const D3DXVECTOR3 eye(0.0f, 3.0f, -5.0f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    d3dDevice->SetTransform(D3DTS_VIEW, &view);

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4.0f, 1.0f, 1.0f, 100.0f);
    d3dDevice->SetTransform(D3DTS_PROJECTION, &projection);
}

void DrawModel() {
    for (uint32_t i = 0; i < materialCount; ++i) {
        d3dDevice->SetMaterial(&materialTable[i]);
        d3dDevice->SetTexture(0, textureTable[i]);
        modelMesh->DrawSubset(i);
    }
}
