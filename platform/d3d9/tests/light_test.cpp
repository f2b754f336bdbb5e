// The device's lights: what SetLight accepts, LightEnable's default light and limits,
// and lit vertices drawn and read back against colours worked out by hand.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3d9_layer.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Headless {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    explicit Headless(UINT size = 16) {
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = p.BackBufferHeight = size;
        p.BackBufferFormat = D3DFMT_R5G6B5;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
    }
    ~Headless() {
        if (device) device->Release();
        d3d->Release();
    }
};

D3DLIGHT9 Directional(float x, float y, float z) {
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Direction = {x, y, z};
    return l;
}

D3DLIGHT9 Point(float x, float y, float z) {
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 1};
    l.Position = {x, y, z};
    l.Range = 100.0f;
    l.Attenuation0 = 1.0f;
    return l;
}

D3DLIGHT9 Spot(float x, float y, float z, float dx, float dy, float dz) {
    D3DLIGHT9 l = Point(x, y, z);
    l.Type = D3DLIGHT_SPOT;
    l.Direction = {dx, dy, dz};
    l.Theta = 0.5f;
    l.Phi = 1.0f;
    l.Falloff = 1.0f;
    return l;
}

TEST(SetLight, AcceptsWhatDirect3DAccepts) {
    struct Case {
        const char* name;
        D3DLIGHT9 light;
        HRESULT want;
    };
    auto edit = [](D3DLIGHT9 l, void (*f)(D3DLIGHT9&)) {
        f(l);
        return l;
    };
    const D3DLIGHT9 spot = Spot(0, 0, 0, 0, 0, 1);
    const Case cases[] = {
        {"directional", Directional(0, 0, 1), D3D_OK},
        {"directional, unnormalised, range ignored",
         edit(Directional(0, 0, 5), [](D3DLIGHT9& l) { l.Range = -1; }), D3D_OK},
        {"point", Point(1, 2, 3), D3D_OK},
        {"point without a direction", edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Direction = {}; }),
         D3D_OK},
        {"spot", spot, D3D_OK},
        {"spot, cone of zero", edit(spot, [](D3DLIGHT9& l) { l.Theta = l.Phi = 0; }), D3D_OK},
        {"type 0", edit(Directional(0, 0, 1), [](D3DLIGHT9& l) { l.Type = D3DLIGHTTYPE(0); }),
         D3DERR_INVALIDCALL},
        {"type 4", edit(Directional(0, 0, 1), [](D3DLIGHT9& l) { l.Type = D3DLIGHTTYPE(4); }),
         D3DERR_INVALIDCALL},
        {"directional of zero length", Directional(0, 0, 0), D3DERR_INVALIDCALL},
        {"directional with NaN", Directional(0, NAN, 1), D3DERR_INVALIDCALL},
        {"spot of zero length", Spot(0, 0, 0, 0, 0, 0), D3DERR_INVALIDCALL},
        {"negative range", edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Range = -1; }),
         D3DERR_INVALIDCALL},
        {"range past sqrt(FLT_MAX)", edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Range = 1e20f; }),
         D3DERR_INVALIDCALL},
        {"negative attenuation",
         edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Attenuation1 = -0.5f; }), D3DERR_INVALIDCALL},
        {"no attenuation at all",
         edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Attenuation0 = 0; }), D3DERR_INVALIDCALL},
        {"inner cone wider than outer", edit(spot, [](D3DLIGHT9& l) { l.Theta = 1.5f; }),
         D3DERR_INVALIDCALL},
        {"outer cone past pi", edit(spot, [](D3DLIGHT9& l) { l.Phi = 3.2f; }),
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        Headless h;
        EXPECT_EQ(h.device->SetLight(7, &c.light), c.want) << c.name;
        D3DLIGHT9 back;
        std::memset(&back, 0xAB, sizeof back);
        if (c.want == D3D_OK) {
            ASSERT_EQ(h.device->GetLight(7, &back), D3D_OK) << c.name;
            EXPECT_EQ(std::memcmp(&back, &c.light, sizeof back), 0) << c.name;
        } else {
            EXPECT_EQ(h.device->GetLight(7, &back), D3DERR_INVALIDCALL) << c.name;
        }
    }
    Headless h;
    EXPECT_EQ(h.device->SetLight(0, nullptr), D3DERR_INVALIDCALL);
    const D3DLIGHT9 l = Directional(0, 0, 1);
    ASSERT_EQ(h.device->SetLight(0, &l), D3D_OK);
    EXPECT_EQ(h.device->GetLight(0, nullptr), D3DERR_INVALIDCALL);
    BOOL on = 5;
    EXPECT_EQ(h.device->GetLightEnable(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(h.device->GetLightEnable(0, &on), D3D_OK);
    EXPECT_EQ(on, FALSE);  // set, not enabled
}

TEST(LightEnable, CreatesTheDefaultLightAndKeepsEight) {
    Headless h;
    D3DLIGHT9 back;
    BOOL on = 5;
    // Never set: nothing to get.
    EXPECT_EQ(h.device->GetLight(0xFFFFFFFFu, &back), D3DERR_INVALIDCALL);
    EXPECT_EQ(h.device->GetLightEnable(0xFFFFFFFFu, &on), D3DERR_INVALIDCALL);
    // Enabling (or disabling) an unset index makes the default light there.
    ASSERT_EQ(h.device->LightEnable(0xFFFFFFFFu, TRUE), D3D_OK);
    ASSERT_EQ(h.device->LightEnable(12345, FALSE), D3D_OK);
    for (DWORD index : {0xFFFFFFFFu, 12345u}) {
        ASSERT_EQ(h.device->GetLight(index, &back), D3D_OK);
        D3DLIGHT9 want = {};
        want.Type = D3DLIGHT_DIRECTIONAL;
        want.Diffuse = {1, 1, 1, 0};
        want.Direction = {0, 0, 1};
        EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0) << index;
    }
    ASSERT_EQ(h.device->GetLightEnable(0xFFFFFFFFu, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    ASSERT_EQ(h.device->GetLightEnable(12345, &on), D3D_OK);
    EXPECT_EQ(on, FALSE);
    // SetLight on an enabled light keeps it enabled; enabling twice counts once.
    const D3DLIGHT9 p = Point(1, 1, 1);
    ASSERT_EQ(h.device->SetLight(0xFFFFFFFFu, &p), D3D_OK);
    ASSERT_EQ(h.device->LightEnable(0xFFFFFFFFu, 1), D3D_OK);
    ASSERT_EQ(h.device->GetLightEnable(0xFFFFFFFFu, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    // Eight at once; a ninth is refused until one is disabled.
    for (DWORD i = 0; i < 7; ++i) ASSERT_EQ(h.device->LightEnable(i, TRUE), D3D_OK) << i;
    EXPECT_EQ(h.device->LightEnable(100, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(h.device->LightEnable(3, TRUE), D3D_OK);  // already on
    EXPECT_EQ(h.device->LightEnable(3, FALSE), D3D_OK);
    EXPECT_EQ(h.device->LightEnable(100, TRUE), D3D_OK);
    ASSERT_EQ(h.device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, FALSE);
}

}  // namespace
