// The presentation parameters of a headless device, in one place for the tools and tests.
#include <d3d9_layer.h>

D3DPRESENT_PARAMETERS D3D9LayerHeadlessParameters(UINT width, UINT height) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;  // with neither a focus nor a device window: headless
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}
