#include "headless_device.h"

#include "render.h"

int CreateHeadlessRenderDevice(UINT width, UINT height) {
    d3dObject = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3dObject) return 1;
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_R5G6B5;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;  // with no window: headless
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3dObject->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &d3dDevice)))
        return 1;
    d3dDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d3dDevice->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    return 0;
}
