// UpdateTransforms and DrawModel: the per-frame work on the model.
#include "render.h"
#include "system.h"

#include <cmath>

float TickAngle(uint32_t ticks) {
    // The tick count times the single-precision 0.001, reduced to one turn before it
    // becomes a float: a float of the raw product cannot hold a millisecond once the
    // count passes a few hours (after a week it moves in steps of 50 ms). Below one
    // turn the double product is exact and rounds to the very float of ticks * 0.001f.
    constexpr double kTurn = 6.283185307179586476925286766559;
    const double turns = static_cast<double>(ticks) * static_cast<double>(0.001f);
    return static_cast<float>(std::fmod(turns, kTurn));
}

void UpdateTransforms() {
    const float angle = TickAngle(tickCount.load(std::memory_order_relaxed));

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
