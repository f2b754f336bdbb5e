// The device's checks, stored states, scene rules, clear and reference counts, on a
// headless device.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3d9_layer.h>

#include "headless_device.h"

#include <cstring>
#include <vector>

namespace {

// Checks the layer through its public interface on 64 x 48 devices that need no window. Creation
// is tested first, with a table of requests that differ from an accepted one, then stored render
// states, the order of scene calls, clears read back from the back buffer, reference counts and
// texture locking. Several tests are sequences in which each call depends on the state the
// previous one left, so their lines cannot be reordered freely.
D3DPRESENT_PARAMETERS HeadlessParams(UINT w = 64, UINT h = 48) {
    return D3D9LayerHeadlessParameters(w, h);
}

// 64 x 48 unless the test gives its own parameters.
struct Headless : d3d9_test::Headless {
    // The base is written with its namespace because plain Headless means this struct here, and
    // the constructor would then delegate to itself.
    explicit Headless(D3DPRESENT_PARAMETERS p = HeadlessParams()) : d3d9_test::Headless(p) {}
};

TEST(Direct3DCreate9, SdkVersion) {
    for (UINT v : {32u, 32u | 0x80000000u}) {
        IDirect3D9* d3d = Direct3DCreate9(v);
        ASSERT_NE(d3d, nullptr) << v;
        // A count of 0 shows that a new object starts with a single reference, the caller's.
        EXPECT_EQ(d3d->Release(), 0u);
    }
    // 31 and 33 sit on either side of the accepted 32. 0xFFFFFFFF still differs from it once the
    // top bit is dropped.
    for (UINT v : {0u, 31u, 33u, 0xFFFFFFFFu}) EXPECT_EQ(Direct3DCreate9(v), nullptr) << v;
}

TEST(CreateDevice, RefusesWhatItCannotDo) {
    struct Case {
        const char* name;
        UINT adapter;
        D3DDEVTYPE type;
        DWORD flags;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(D3DPRESENT_PARAMETERS&);
        HRESULT want;
    };
    const DWORD sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // The first case passes unchanged, so a refusal in a later one comes from the one thing it
    // alters. The depth format case relies on the headless parameters asking for a depth buffer,
    // since the format is not checked otherwise. Interval 5 is the bits of one and three together,
    // which is not an interval of its own.
    const Case cases[] = {
        {"accepted", 0, D3DDEVTYPE_HAL, sw, [](D3DPRESENT_PARAMETERS&) {}, D3D_OK},
        {"largest size", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) {
             // 8192 and 1 are the two ends of the accepted range; the "too tall" case goes one
             // past the upper end.
             p.BackBufferWidth = 8192;
             p.BackBufferHeight = 1;
         },
         D3D_OK},
        {"second adapter", 1, D3DDEVTYPE_HAL, sw, [](D3DPRESENT_PARAMETERS&) {},
         D3DERR_INVALIDCALL},
        {"reference device", 0, D3DDEVTYPE_REF, sw, [](D3DPRESENT_PARAMETERS&) {},
         D3DERR_INVALIDCALL},
        {"no vertex processing flag", 0, D3DDEVTYPE_HAL, 0, [](D3DPRESENT_PARAMETERS&) {},
         D3DERR_INVALIDCALL},
        {"two vertex processing flags", 0, D3DDEVTYPE_HAL, sw | D3DCREATE_HARDWARE_VERTEXPROCESSING,
         [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
        {"zero width", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferWidth = 0; }, D3DERR_INVALIDCALL},
        {"too tall", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferHeight = 8193; }, D3DERR_INVALIDCALL},
        {"32-bit back buffer", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_X8R8G8B8; },
         D3DERR_INVALIDCALL},
        {"24-bit depth", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_D24S8; },
         D3DERR_INVALIDCALL},
        {"flip swap effect", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.SwapEffect = D3DSWAPEFFECT_FLIP; }, D3DERR_INVALIDCALL},
        {"multisampling", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE; },
         D3DERR_INVALIDCALL},
        {"three back buffers", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 3; }, D3DERR_INVALIDCALL},
        {"odd interval", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.PresentationInterval = 5; }, D3DERR_INVALIDCALL},
        {"full-screen without a window", 0, D3DDEVTYPE_HAL, sw,
         [](D3DPRESENT_PARAMETERS& p) { p.Windowed = FALSE; }, D3DERR_INVALIDCALL},
    };
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh parameters for each case, as both the edit and a successful CreateDevice write to
        // them.
        D3DPRESENT_PARAMETERS p = HeadlessParams();
        c.edit(p);
        // A non-null start value, never dereferenced, proves that a refused call sets the pointer
        // to null itself. The focus window passed below is null, so each case asks for a headless
        // device, which is why full-screen fails.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(d3d->CreateDevice(c.adapter, c.type, nullptr, c.flags, &p, &device), c.want);
        if (c.want == D3D_OK) {
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(p.BackBufferCount, 1u);  // 0 is read as one back buffer
            device->Release();
        } else {
            EXPECT_EQ(device, nullptr);
        }
    }
    // The missing out pointer is refused before the missing parameters are looked at.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                nullptr, nullptr),
              D3DERR_INVALIDCALL);
    d3d->Release();
}

TEST(Device, RenderStateStorage) {
    // The defaults drawing depends on are checked through their pixels
    // (interface_pixels_test.cpp); here: the depth default follows the presentation
    // parameters, and every state is stored as given.
    Headless h;
    // Starts at 0, which is not the expected value, so a call that stored nothing would be
    // noticed.
    DWORD z = 0;
    EXPECT_EQ(h.device->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));  // auto depth buffer present
    // Every state is stored as given, also values the pipeline never reads.
    EXPECT_EQ(h.device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(h.device->SetRenderState(D3DRS_FOGCOLOR, 0x12345678), D3D_OK);
    DWORD v;
    h.device->GetRenderState(D3DRS_AMBIENT, &v);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    h.device->GetRenderState(D3DRS_FOGCOLOR, &v);
    EXPECT_EQ(v, 0x12345678u);
    // Neither id is a render state, for different reasons: 1 lies inside the 256-entry table but
    // has no default listed, 100000 lies beyond its end.
    EXPECT_EQ(h.device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(1), 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(h.device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(100000), 0),
              D3DERR_INVALIDCALL);

    // Without a depth buffer depth testing starts off.
    D3DPRESENT_PARAMETERS p = HeadlessParams();
    p.EnableAutoDepthStencil = FALSE;
    Headless noDepth(p);
    // v still holds 0x12345678 from the fog colour, so the expected zero must come from this call.
    noDepth.device->GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DZB_FALSE));
}

TEST(Device, SceneRules) {
    Headless h;
    IDirect3DDevice9* d = h.device;
    // A new device is outside a scene, so there is nothing to end.
    EXPECT_EQ(d->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->BeginScene(), D3D_OK);
    // Scenes do not nest. The refused call leaves the first scene open, which the successful
    // EndScene below confirms.
    EXPECT_EQ(d->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->EndScene(), D3D_OK);
    EXPECT_EQ(d->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // One, not two: the Present refused inside the scene is not counted.
    EXPECT_EQ(D3D9LayerPresentCount(d), 1u);
    // Drawing needs a scene.
    const float v[9] = {};
    // The draw is otherwise well formed, with three vertices of three floats (12 bytes each), a
    // matching vertex format and indices in range. That leaves the closed scene as the reason for
    // the refusal.
    const uint16_t idx[3] = {0, 1, 2};
    d->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx, D3DFMT_INDEX16, v, 12),
              D3DERR_INVALIDCALL);
}

TEST(Device, ClearWritesBothBuffersWithRounding) {
    Headless h;
    // Traced for the grey case, c = 128: 128 * 31 / 255 + 0.5 is 16.06, giving 16 for red and
    // blue, and 128 * 63 / 255 + 0.5 is 32.12, giving 32 for green. Its alpha is 0, which has no
    // effect on the result.
    struct Case {
        D3DCOLOR color;
        uint16_t want;
    };
    // Round to nearest: 8-bit c becomes floor(c * 31 / 255 + 0.5) etc.
    const Case cases[] = {{0xFF000000u, 0x0000},
                          {0xFFFFFFFFu, 0xFFFF},
                          {0xFFFF0000u, 0xF800},
                          {0x00808080u, (16u << 11) | (32u << 5) | 16u}};
    for (const Case& c : cases) {
        // No rectangles and a count of 0 mean the whole target.
        EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.color, 1.0f, 0),
                  D3D_OK);
        std::vector<uint16_t> pixels;
        UINT w = 0, hh = 0;
        ASSERT_EQ(D3D9LayerReadBackBuffer(h.device, &pixels, &w, &hh), D3D_OK);
        ASSERT_EQ(pixels.size(), size_t(w) * hh);
        // The first and last pixels are opposite corners, so a clear that stopped early would
        // show.
        EXPECT_EQ(pixels.front(), c.want) << std::hex << c.color;
        EXPECT_EQ(pixels.back(), c.want) << std::hex << c.color;
    }
    // A rectangle clears only itself.
    h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Left, top, right, bottom, with the right and bottom edges left out: columns 2 to 4 of row 3,
    // three pixels. The black clear before it removes the grey of the last case.
    const D3DRECT r = {2, 3, 5, 4};
    EXPECT_EQ(h.device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    std::vector<uint16_t> pixels;
    // The size may be left out by passing null for both pointers.
    D3D9LayerReadBackBuffer(h.device, &pixels, nullptr, nullptr);
    int white = 0;
    for (uint16_t p : pixels) white += p == 0xFFFF;
    EXPECT_EQ(white, 3);
    // The back buffer is 64 wide and stored row by row, so this is column 2 of row 3, the
    // rectangle's first pixel.
    EXPECT_EQ(pixels[3 * 64 + 2], 0xFFFF);
    // Misuse.
    EXPECT_EQ(h.device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // The depth buffer is D16, which has no stencil bits to clear.
    EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Depth must lie between 0 and 1.
    EXPECT_EQ(h.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0), D3DERR_INVALIDCALL);
}

TEST(Device, ReferenceCounts) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = HeadlessParams();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    // AddRef and Release return the new count, which is what this test reads throughout.
    EXPECT_EQ(device->AddRef(), 2u);
    EXPECT_EQ(device->Release(), 1u);

    // A bound texture stays alive through the device's reference until unbound.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    // Creation gave one reference and binding added a second, so the device's is the one left. The
    // local pointer owns nothing from here on.
    EXPECT_EQ(texture->Release(), 1u);
    IDirect3DBaseTexture9* bound = nullptr;
    EXPECT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    // GetTexture added a reference for the caller, which has to be given back; the count returns
    // to the device's one.
    EXPECT_EQ(bound->Release(), 1u);

    // The device holds the Direct3D object: releasing the object first keeps it.
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(device->Release(), 0u);  // also releases the texture and the object
}

TEST(Texture, LockWriteUnlock) {
    Headless h;
    IDirect3DTexture9* t = nullptr;
    // Width 3 differs from height 2, so a mix-up of the two would show in the description and the
    // pitch.
    ASSERT_EQ(h.device->CreateTexture(3, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 3u);
    EXPECT_EQ(desc.Height, 2u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The refusal comes before anything is written, so locked still describes the first lock.
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    // Bytes per row: 3 texels of 4 bytes.
    EXPECT_EQ(locked.Pitch, 12);
    // Texel 4 is column 1 of row 1, as 4 = 1 * 3 + 1, so the write reaches past the first row.
    static_cast<uint32_t*>(locked.pBits)[4] = 0x80FF0000u;
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    // The first unlock ended the lock, so a second has nothing to end.
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    // A texture holds no reference to its device, so it must go before h does. The pointer then
    // serves only as the output argument of the refused calls.
    t->Release();
    EXPECT_EQ(h.device->CreateTexture(0, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // R5G6B5 is the required back buffer format, yet textures refuse it.
    EXPECT_EQ(h.device->CreateTexture(2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
}

}  // namespace
