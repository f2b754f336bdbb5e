// CreateRenderDevice: the Direct3D object and the program's one device.
#include <winalleg.h>

#include "render.h"
#include "system.h"

namespace {

// The full-screen back buffer covers the 800 x 600 window exactly.
constexpr UINT kBackBufferWidth = 800;
constexpr UINT kBackBufferHeight = 600;
static_assert(kBackBufferWidth == kWindowWidth && kBackBufferHeight == kWindowHeight,
              "the back buffer and the window must have the same size");

}  // namespace

int CreateRenderDevice() {
    // Direct3DCreate9 reports failure with a null pointer instead of an HRESULT, so this step has
    // a null test where CreateDevice below uses FAILED.
    d3dObject = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3dObject) {
        MessageBoxA(win_get_window(), "Error Creating Direct3D Object", "D3D Object Error", MB_OK);
        return 1;
    }

    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = kBackBufferWidth;
    params.BackBufferHeight = kBackBufferHeight;
    params.BackBufferFormat = D3DFMT_R5G6B5;
    // Direct3D 9 treats a count of 0 as 1, so there is still one back buffer.
    params.BackBufferCount = 0;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = win_get_window();
    params.Windowed = 0;  // exclusive full-screen
    // The device creates and attaches its own depth buffer; the depth test that
    // SetRenderDeviceStates turns on needs one.
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.Flags = 0;
    // In full screen, 0 selects the adapter's default refresh rate.
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    // Vertices are transformed and lit on the CPU, so the adapter needs no hardware vertex
    // processing.
    if (FAILED(d3dObject->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, win_get_window(),
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &d3dDevice))) {
        MessageBoxA(win_get_window(), "Error Creating Direct3D Device", "D3D Device Error", MB_OK);
        return 1;
    }

    // Runs only after CreateDevice has succeeded, because it calls through d3dDevice.
    SetRenderDeviceStates();
    return 0;
}

void SetRenderDeviceStates() {
    d3dDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // The ambient term is this colour times the material's Ambient, which LoadModel sets to
    // Diffuse: a diffuse of 0.5 gives 0.5 x 1.0 = 0.5 without a light.
    d3dDevice->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
}
