// Direct3DCreate9 and IDirect3D9::CreateDevice: the checks a device must pass, and
// the choice between a window presenter and a headless device.
#include <cstdio>
#include <new>
#include <string>

#include "objects.h"
#include "x11/x11.h"

namespace d3d9 {

// Creates the one-adapter Direct3D object and, through CreateDevice, its devices. A request passes
// fixed argument and parameter checks first. If a device or focus window is given, an X11
// presenter is then made for it, and a failure there is written to the debug output and returned.
// The device is built last, from a corrected copy of the parameters, so the caller's structure
// changes only on success.
UINT Direct3D::GetAdapterCount() { return 1; }

namespace {

constexpr UINT kMaxSize = 8192;

// The intervals are separate values, not a range, so 3 is refused although 1, 2 and 4 (one, two
// and three refreshes) pass.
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
    const DWORD vp =
        flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                 D3DCREATE_MIXED_VERTEXPROCESSING);
    // Subtracting 1 and masking clears the lowest set bit, so zero is left only when one flag was
    // set. Software with hardware is 0x60, and 0x60 & 0x5F leaves 0x40: refused.
    return vp != 0 && (vp & (vp - 1)) == 0;
}

// "a" or "an" before a number as it is read out: an 800, an 11, an 18000.
const char* Article(UINT n) {
    const std::string digits = std::to_string(n);
    if (digits[0] == '8') return "an";
    // The first two digits are spoken as a number of their own only when the length leaves 2 over
    // a multiple of 3: 11000 has five digits and takes "an", 1100 has four and takes "a".
    const bool readAsEleven = digits.size() % 3 == 2 &&
                              (digits.compare(0, 2, "11") == 0 || digits.compare(0, 2, "18") == 0);
    return readAsEleven ? "an" : "a";
}

// The line a platform's debug output would carry when the window cannot take the
// device's frames.
void ReportNoPresenter(x11::Status status, HWND window, UINT width, UINT height) {
    char device[64];
    std::snprintf(device, sizeof device, "%s %ux%u device", Article(width), width, height);
    std::string why;
    x11::WindowFacts facts;
    const unsigned long id = reinterpret_cast<unsigned long>(window);
    // The order matters: QueryWindow runs only when a display was reached, and the later branches
    // read the facts it filled in. For 800x600 on a smaller screen the line reads "cannot create
    // an 800x600 device on a 640x480 screen".
    if (status == x11::Status::OutOfMemory) {
        why = ": out of memory";
    } else if (status == x11::Status::NoDisplay || !x11::QueryWindow(id, &facts)) {
        why = ": cannot open the X display";
    } else if (!facts.exists) {
        char text[48];
        std::snprintf(text, sizeof text, ": there is no window 0x%lx", id);
        why = text;
    } else if (facts.screenWidth < static_cast<int>(width) ||
               facts.screenHeight < static_cast<int>(height)) {
        char text[64];
        std::snprintf(text, sizeof text, " on %s %dx%d screen",
                      Article(static_cast<UINT>(facts.screenWidth)), facts.screenWidth,
                      facts.screenHeight);
        why = text;
    } else if (!facts.trueColour) {
        why = ": the window's visual is not true colour";
    } else {
        why = ": the window cannot show it";
    }
    OutputDebugStringA(("cannot create " + std::string(device) + why + "\n").c_str());
}

}  // namespace

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** returnedDevice) {
    // The out pointer is checked alone and cleared before the other checks, so each later failure
    // leaves the caller a null device.
    if (!returnedDevice) return D3DERR_INVALIDCALL;
    *returnedDevice = nullptr;
    if (!params || adapter != D3DADAPTER_DEFAULT || deviceType != D3DDEVTYPE_HAL ||
        !OneVertexProcessing(behaviorFlags))
        return D3DERR_INVALIDCALL;

    D3DPRESENT_PARAMETERS p = *params;
    // The device window wins over the focus window; with neither, the device is headless and gets
    // no presenter.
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
        // Reported before either return, so running out of memory leaves a debug line too.
        if (status != x11::Status::Ok)
            ReportNoPresenter(status, window, p.BackBufferWidth, p.BackBufferHeight);
        if (status == x11::Status::OutOfMemory) return E_OUTOFMEMORY;
        if (status != x11::Status::Ok) return D3DERR_NOTAVAILABLE;
    }

    Device* device = new (std::nothrow) Device(this, p, presenter);
    if (!device) {
        // No device took the presenter over, so it must be destroyed here.
        if (presenter) x11::DestroyPresenter(presenter);
        return E_OUTOFMEMORY;
    }
    if (!device->Init()) {
        // Device's destructor is private, so a half-built device goes through its reference count.
        device->Release();
        return E_OUTOFMEMORY;
    }
    params->BackBufferCount = p.BackBufferCount;
    *returnedDevice = device;
    return D3D_OK;
}

}  // namespace d3d9

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
    // The top bit is ignored, so 32 and 0x80000020 are both accepted.
    if ((sdkVersion & ~0x80000000u) != D3D_SDK_VERSION) return nullptr;
    return new (std::nothrow) d3d9::Direct3D();
}
