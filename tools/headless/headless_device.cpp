// The program's device stage on a headless device: the same device formats and render
// states as CreateRenderDevice, without a window.
#include "headless_device.h"

#include <d3d9_layer.h>

#include "render.h"

int CreateHeadlessRenderDevice(UINT width, UINT height) {
    d3dObject = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3dObject) return 1;
    D3DPRESENT_PARAMETERS params = D3D9LayerHeadlessParameters(width, height);
    if (FAILED(d3dObject->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &d3dDevice)))
        return 1;
    SetRenderDeviceStates();
    return 0;
}
