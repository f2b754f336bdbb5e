// Direct3DCreate9 and IDirect3D9::CreateDevice: the checks a device must pass, and
// the choice between a window presenter and a headless device.
#include <new>

#include "objects.h"
#include "x11/x11.h"

namespace d3d9 {

UINT Direct3D::GetAdapterCount() { return 1; }

namespace {

constexpr UINT kMaxSize = 8192;

bool SupportedInterval(UINT interval) {
    switch (interval) {
        case D3DPRESENT_INTERVAL_DEFAULT:
        case D3DPRESENT_INTERVAL_ONE:
        case D3DPRESENT_INTERVAL_TWO:
        case D3DPRESENT_INTERVAL_THREE:
        case D3DPRESENT_INTERVAL_FOUR:
        case D3DPRESENT_INTERVAL_IMMEDIATE:
            return true;
        default:
            return false;
    }
}

// Exactly one of the three vertex-processing flags.
bool OneVertexProcessing(DWORD flags) {
    const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                              D3DCREATE_HARDWARE_VERTEXPROCESSING |
                              D3DCREATE_MIXED_VERTEXPROCESSING);
    return vp != 0 && (vp & (vp - 1)) == 0;
}

}  // namespace

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** returnedDevice) {
    if (!returnedDevice) return D3DERR_INVALIDCALL;
    *returnedDevice = nullptr;
    if (!params || adapter != D3DADAPTER_DEFAULT || deviceType != D3DDEVTYPE_HAL ||
        !OneVertexProcessing(behaviorFlags))
        return D3DERR_INVALIDCALL;

    D3DPRESENT_PARAMETERS p = *params;
    HWND window = p.hDeviceWindow ? p.hDeviceWindow : focusWindow;
    const bool headless = !window;
    if (headless && !p.Windowed) return D3DERR_INVALIDCALL;  // full-screen needs a window
    if (p.BackBufferWidth < 1 || p.BackBufferWidth > kMaxSize || p.BackBufferHeight < 1 ||
        p.BackBufferHeight > kMaxSize || p.BackBufferFormat != D3DFMT_R5G6B5 ||
        p.BackBufferCount > 1 || p.MultiSampleType != D3DMULTISAMPLE_NONE ||
        p.MultiSampleQuality != 0 || p.SwapEffect != D3DSWAPEFFECT_DISCARD ||
        (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D16) ||
        !SupportedInterval(p.PresentationInterval))
        return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    p.hDeviceWindow = window;

    x11::Presenter* presenter = nullptr;
    if (!headless) {
        const x11::Status status = x11::CreatePresenter(
            reinterpret_cast<unsigned long>(window), static_cast<int>(p.BackBufferWidth),
            static_cast<int>(p.BackBufferHeight), &presenter);
        if (status == x11::Status::OutOfMemory) return E_OUTOFMEMORY;
        if (status != x11::Status::Ok) return D3DERR_NOTAVAILABLE;
    }

    Device* device = new (std::nothrow) Device(this, p, presenter);
    if (!device) {
        if (presenter) x11::DestroyPresenter(presenter);
        return E_OUTOFMEMORY;
    }
    if (!device->Init()) {
        device->Release();
        return E_OUTOFMEMORY;
    }
    params->BackBufferCount = p.BackBufferCount;
    *returnedDevice = device;
    return D3D_OK;
}

}  // namespace d3d9

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
    if ((sdkVersion & ~0x80000000u) != D3D_SDK_VERSION) return nullptr;
    return new (std::nothrow) d3d9::Direct3D();
}
