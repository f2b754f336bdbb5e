// The device's lights: what SetLight accepts, LightEnable's default light and limits,
// and lit vertices drawn and read back against colours worked out by hand.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3d9_layer.h>

#include "headless_device.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A square device, 16 x 16 unless the test asks for more.
struct Headless : d3d9_test::Headless {
    // LitPixel relies on the default of 16: it picks its centre pixel with a row length of 16, so
    // changing the default means changing that index too.
    explicit Headless(UINT size = 16) : d3d9_test::Headless(size, size) {}
};

// Direction is the way the light travels and is stored as given, not normalised. With (0, 0, 1) a
// normal of (0, 0, -1) faces the light and N.L = 1. Specular, ambient, range and attenuation stay
// 0.
D3DLIGHT9 Directional(float x, float y, float z) {
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Direction = {x, y, z};
    return l;
}

// With Attenuation0 = 1 and the other two 0, the light keeps full strength at every distance
// within Range, so a case that sets Attenuation1 or Attenuation2 sees just their effect. Direction
// stays zero, which a point light is allowed.
D3DLIGHT9 Point(float x, float y, float z) {
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 1};
    l.Position = {x, y, z};
    l.Range = 100.0f;
    l.Attenuation0 = 1.0f;
    return l;
}

// Theta and Phi are full cone angles in radians: the light is full within 0.25 of the axis and
// gone beyond 0.5. Falloff 1 makes the ramp between them linear in the cosine.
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
    // Takes the light by value, so editing the shared spot below leaves it unchanged for the next
    // case. The lambdas passed in capture nothing, which lets them convert to a plain function
    // pointer.
    auto edit = [](D3DLIGHT9 l, void (*f)(D3DLIGHT9&)) {
        f(l);
        return l;
    };
    const D3DLIGHT9 spot = Spot(0, 0, 0, 0, 0, 1);
    // Nearly every refused light is an accepted one with a single field changed, so a failure
    // points at the rule for that field.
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
        {"negative attenuation", edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Attenuation1 = -0.5f; }),
         D3DERR_INVALIDCALL},
        {"no attenuation at all", edit(Point(0, 0, 0), [](D3DLIGHT9& l) { l.Attenuation0 = 0; }),
         D3DERR_INVALIDCALL},
        {"inner cone wider than outer", edit(spot, [](D3DLIGHT9& l) { l.Theta = 1.5f; }),
         D3DERR_INVALIDCALL},
        {"outer cone past pi", edit(spot, [](D3DLIGHT9& l) { l.Phi = 3.2f; }), D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // A new device for each case: index 7 must never have been set, or GetLight after a
        // refused SetLight could return the light of an earlier case.
        Headless h;
        EXPECT_EQ(h.device->SetLight(7, &c.light), c.want) << c.name;
        D3DLIGHT9 back;
        // Filled with a pattern so that a GetLight that reports success without writing fails the
        // comparison. D3DLIGHT9 consists of 4-byte fields with no padding, so memcmp is exact: the
        // direction (0, 0, 5) must come back unnormalised and the ignored range of -1 unchanged.
        std::memset(&back, 0xAB, sizeof back);
        if (c.want == D3D_OK) {
            ASSERT_EQ(h.device->GetLight(7, &back), D3D_OK) << c.name;
            EXPECT_EQ(std::memcmp(&back, &c.light, sizeof back), 0) << c.name;
        } else {
            // A refused SetLight must not create the light either: the index still counts as
            // unset.
            EXPECT_EQ(h.device->GetLight(7, &back), D3DERR_INVALIDCALL) << c.name;
        }
    }
    Headless h;
    EXPECT_EQ(h.device->SetLight(0, nullptr), D3DERR_INVALIDCALL);
    const D3DLIGHT9 l = Directional(0, 0, 1);
    // The light has to exist before the null checks below, otherwise they would fail because the
    // index is unset and prove nothing about the pointer.
    ASSERT_EQ(h.device->SetLight(0, &l), D3D_OK);
    EXPECT_EQ(h.device->GetLight(0, nullptr), D3DERR_INVALIDCALL);
    // 5 is neither TRUE nor FALSE, so the check on it passes only if GetLightEnable wrote a value.
    BOOL on = 5;
    EXPECT_EQ(h.device->GetLightEnable(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(h.device->GetLightEnable(0, &on), D3D_OK);
    EXPECT_EQ(on, FALSE);  // set, not enabled
}

// One device serves the whole test and its state builds up: the light enabled at 0xFFFFFFFF stays
// on and takes one of the eight places counted at the end. Moving a step changes that count.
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
    // Both indices must hold the same default, whether TRUE or FALSE created it. It is spelled out
    // here because its diffuse alpha is 0, where Directional gives 1 and the byte comparison would
    // fail.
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
    // Replaces the default directional light with a point light, so the enabled flag is shown to
    // belong to the index and to survive a change of type.
    ASSERT_EQ(h.device->SetLight(0xFFFFFFFFu, &p), D3D_OK);
    ASSERT_EQ(h.device->LightEnable(0xFFFFFFFFu, 1), D3D_OK);
    ASSERT_EQ(h.device->GetLightEnable(0xFFFFFFFFu, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    // Eight at once; a ninth is refused until one is disabled.
    for (DWORD i = 0; i < 7; ++i) ASSERT_EQ(h.device->LightEnable(i, TRUE), D3D_OK) << i;
    EXPECT_EQ(h.device->LightEnable(100, TRUE), D3DERR_INVALIDCALL);
    // With all eight places taken, enabling a light that is on must still succeed, so the limit
    // may be applied only to lights that are off.
    EXPECT_EQ(h.device->LightEnable(3, TRUE), D3D_OK);  // already on
    EXPECT_EQ(h.device->LightEnable(3, FALSE), D3D_OK);
    // The same call that was refused above, now accepted because disabling light 3 freed a place.
    EXPECT_EQ(h.device->LightEnable(100, TRUE), D3D_OK);
    ASSERT_EQ(h.device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, FALSE);
}

// ---- Lit pixels -------------------------------------------------------------------
//
// One triangle covering the whole 16 x 16 target around a view-space point P, with one
// normal: the projection moves P's x and y to the centre and scales them by 10000 (the
// triangle spans under a thousandth of a unit, so all three vertices see the same light
// to well within a 565 step) and z by 1/1000, w = 1. Every pixel then has the colour lit
// at P, worked out by hand below.

struct Rgb {
    float r, g, b;
};

// The three diffuse channels differ, so swapped channels show up in the result. Emissive is zero,
// and the ambient colour adds nothing until a case sets D3DRS_AMBIENT or a light's own ambient.
D3DMATERIAL9 TestMaterial() {
    D3DMATERIAL9 m = {};
    m.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    m.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    m.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    m.Power = 4.0f;
    return m;
}

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// What a case may change, with defaults for the rest. The lights have no default: LitPixel reads
// the first lightCount of them, so a case fills those or sets lightCount to 0. In the colour
// fields 0 means absent, which is why a black texel is written 0xFF000000.
struct Scene {
    D3DLIGHT9 lights[2];
    int lightCount = 1;
    D3DMATERIAL9 material = TestMaterial();
    float normal[3] = {0, 0, -1};
    float at[3] = {0, 0, 5};       // P: the world translation
    D3DMATRIX world = Identity();  // applied before the translation to P
    D3DMATRIX view = Identity();
    DWORD ambient = 0;         // D3DRS_AMBIENT
    DWORD vertexColor = 0;     // with D3DFVF_DIFFUSE when not 0
    DWORD vertexSpecular = 0;  // with D3DFVF_DIFFUSE | D3DFVF_SPECULAR when not 0
    DWORD texel = 0;           // a 1 x 1 texture when not 0
    // Applied after LitPixel's own cull mode and ambient, so an entry here overrides them. States
    // not listed keep the device's defaults.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
};

// Clamps each channel to 0..1 and rounds to the nearest step. (0.4, 0.3, 0.2) gives 12.4, 18.9 and
// 6.2, so 12/19/6. The clamp comes first because a value over 1 would spill into the neighbouring
// channel's bits.
uint16_t To565(Rgb c) {
    auto q = [](float v, float k) {
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        return static_cast<unsigned>(std::floor(v * k + 0.5f));
    };
    return static_cast<uint16_t>(q(c.r, 31) << 11 | q(c.g, 63) << 5 | q(c.b, 31));
}

// The colour of the centre pixel, and whether all pixels agree with it.
uint16_t LitPixel(const Scene& sc, bool* uniform) {
    // Each call builds its own device, so no light, state or texture carries over from one case to
    // the next.
    Headless h;
    IDirect3DDevice9* d = h.device;
    D3DMATRIX world = sc.world;
    // Vectors are rows, so adding to the fourth row translates after sc.world has been applied. A
    // scale in sc.world therefore changes the normal but leaves P where it is.
    world._41 += sc.at[0];
    world._42 += sc.at[1];
    world._43 += sc.at[2];
    // View-space (x, y) of P to the centre of the picture, then scaled up.
    D3DMATRIX proj = Identity();
    // For P at x = 3, a vertex 0.0009 to its right lands at 3.0009 * 10000 - 3 * 10000 = 9 in clip
    // space. The offsets use the world position, so they centre the picture only while the view
    // matrix leaves P in place, as the 90 degree roll does for a P on the z axis.
    proj._11 = proj._22 = 10000.0f;
    proj._41 = -sc.at[0] * 10000.0f;
    proj._42 = -sc.at[1] * 10000.0f;
    // Keeps depth within 0..1: P at z = 5 lands at 0.005 and is not clipped.
    proj._33 = 0.001f;
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &sc.view);
    d->SetTransform(D3DTS_PROJECTION, &proj);
    // The triangle below runs counter-clockwise on screen, which the default cull mode would drop.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_AMBIENT, sc.ambient);
    for (const auto& [state, value] : sc.states) d->SetRenderState(state, value);
    d->SetMaterial(&sc.material);
    for (int i = 0; i < sc.lightCount; ++i) {
        EXPECT_EQ(d->SetLight(DWORD(i), &sc.lights[i]), D3D_OK);
        EXPECT_EQ(d->LightEnable(DWORD(i), TRUE), D3D_OK);
    }
    IDirect3DTexture9* texture = nullptr;
    // The vertices carry no texture coordinates. With a single texel every address gives the same
    // colour, so none are needed.
    if (sc.texel) {
        EXPECT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        std::memcpy(r.pBits, &sc.texel, 4);
        texture->UnlockRect(0);
        d->SetTexture(0, texture);
    }
    // The order of the fields is the one Direct3D prescribes for these FVF bits: position, normal,
    // diffuse, specular. When the format leaves the colours out, the stride of sizeof(V) steps
    // over them.
    struct V {
        float x, y, z, nx, ny, nz;
        DWORD color, specular;
    };
    // Scaled by 10000, the corners fall at (-3, -3), (9, -3) and (-3, 9) in clip space. The long
    // edge runs along x + y = 6, well clear of the square from -1 to 1, so the whole target is
    // covered.
    const float e = 0.0003f;
    const float* n = sc.normal;
    const DWORD c = sc.vertexColor, sp = sc.vertexSpecular;
    const V v[3] = {{-e, -e, 0, n[0], n[1], n[2], c, sp},
                    {e * 3, -e, 0, n[0], n[1], n[2], c, sp},
                    {-e, e * 3, 0, n[0], n[1], n[2], c, sp}};
    const uint16_t idx[3] = {0, 1, 2};
    // A specular colour brings the diffuse bit with it even when vertexColor is 0. Without that
    // bit Direct3D would expect the specular colour where V stores color.
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | (c || sp ? D3DFVF_DIFFUSE : 0u) |
              (sp ? D3DFVF_SPECULAR : 0u));
    // Cleared to pure green, which no case expects, so a pixel the draw missed is told apart from
    // one correctly lit black.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0);
    d->BeginScene();
    EXPECT_EQ(
        d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, idx, D3DFMT_INDEX16, v, sizeof(V)),
        D3D_OK);
    d->EndScene();
    std::vector<uint16_t> pixels;
    EXPECT_EQ(D3D9LayerReadBackBuffer(d, &pixels, nullptr, nullptr), D3D_OK);
    if (texture) {
        // The device holds a reference to a bound texture, so it is unbound before the last one
        // here is released.
        d->SetTexture(0, nullptr);
        texture->Release();
    }
    const uint16_t centre = pixels[8 * 16 + 8];
    *uniform = true;
    // Compares every pixel with the centre, so a partly covered target or a colour that varies is
    // reported even if the centre is right.
    for (uint16_t p : pixels) *uniform = *uniform && p == centre;
    return centre;
}

// The other light makers leave specular at zero, so highlights appear only in cases that go
// through here, and then only with D3DRS_SPECULARENABLE on.
D3DLIGHT9 WithSpecular(D3DLIGHT9 l) {
    l.Specular = {1, 1, 1, 1};
    return l;
}

TEST(Lighting, HandWorkedVertices) {
    // edit is a plain function pointer, so the lambdas in the table cannot capture anything and
    // must set up the scene from constants and statics.
    struct Case {
        const char* name;
        void (*edit)(Scene&);
        Rgb want;
    };
    // Material: diffuse (0.8, 0.6, 0.4), ambient 0.2, specular 0.5, power 4. Normal
    // (0, 0, -1) towards the camera at P = (0, 0, 5) unless a case says otherwise.
    // A light at 60 degrees off the normal: N.L = 0.5; its half vector with the view
    // vector (0, 0, -1) is 30 degrees off: N.H = cos 30, (N.H)^4 = 0.5625.
    const D3DLIGHT9 at60 = Directional(0, -0.8660254f, 0.5f);
    // Static so that those lambdas can use it without a capture. It is assigned separately, before
    // any case runs.
    static D3DLIGHT9 s60;
    s60 = WithSpecular(at60);
    const Case cases[] = {
        {"directional, head on: N.L = 1",
         [](Scene& s) { s.lights[0] = Directional(0, 0, 1); },
         {0.8f, 0.6f, 0.4f}},
        {"directional at 60 degrees: N.L = 0.5",
         [](Scene& s) { s.lights[0] = Directional(0, -0.8660254f, 0.5f); },
         {0.4f, 0.3f, 0.2f}},
        {"facing away: 0.2 x (G 64/255 + light ambient 0.5)",
         [](Scene& s) {
             // The normal turned away gives N.L = -1 and no diffuse, but ambient ignores
             // direction: 0.2 * (0.25098 + 0.5) = 0.150196.
             s.lights[0] = Directional(0, 0, 1);
             s.lights[0].Ambient = {0.5f, 0.5f, 0.5f, 1};
             s.normal[2] = 1;
             s.ambient = 0xFF404040u;
         },
         {0.1501961f, 0.1501961f, 0.1501961f}},
        {"unnormalised normal of length 2, not normalised: N.L = 2, clamped",
         [](Scene& s) {
             // Gives (1.6, 1.2, 0.8) before the clamp, so blue shows the factor of 2 that red and
             // green hide.
             s.lights[0] = Directional(0, 0, 1);
             s.normal[2] = -2;
         },
         {1.0f, 1.0f, 0.8f}},
        {"the same, NORMALIZENORMALS",
         [](Scene& s) {
             s.lights[0] = Directional(0, 0, 1);
             s.normal[2] = -2;
             s.states = {{D3DRS_NORMALIZENORMALS, TRUE}};
         },
         {0.8f, 0.6f, 0.4f}},
        {"world scales z by 2: the inverse transpose halves the normal",
         [](Scene& s) {
             // The normal becomes (0, 0, -0.5) and N.L = 0.5. Transforming it by the world matrix
             // itself would give a length of 2 and a clamped result.
             s.lights[0] = Directional(0, 0, 1);
             s.world._33 = 2;
         },
         {0.4f, 0.3f, 0.2f}},
        {"view rolls 90 degrees: light and normal both turn",
         [](Scene& s) {
             // The view takes the light's direction to (0, 1, 0) and the normal to (0, -1, 0), so
             // N.L stays 1. If only one of them turned, N.L would be 0 and the pixel black.
             s.lights[0] = Directional(1, 0, 0);
             s.normal[0] = -1;
             s.normal[2] = 0;
             s.view._11 = s.view._22 = 0;
             s.view._12 = 1;
             s.view._21 = -1;
         },
         {0.8f, 0.6f, 0.4f}},
        {"point light 2 in front, attenuation 1 + 0.5 d: 1/2",
         [](Scene& s) {
             s.lights[0] = Point(0, 0, 3);
             s.lights[0].Attenuation1 = 0.5f;
         },
         {0.4f, 0.3f, 0.2f}},
        {"point light, attenuation 1 + 0.5 d + 0.25 d^2: 1/3, its ambient 0.5 too",
         [](Scene& s) {
             // At distance 2 the divisor is 1 + 1 + 1 = 3. Red is (0.8 + 0.2 * 0.5) / 3 = 0.3, so
             // attenuation applies to the light's ambient as well as its diffuse.
             s.lights[0] = Point(0, 0, 3);
             s.lights[0].Attenuation1 = 0.5f;
             s.lights[0].Attenuation2 = 0.25f;
             s.lights[0].Ambient = {0.5f, 0.5f, 0.5f, 1};
             s.lights[0].Range = 3;
         },
         {0.3f, 0.2333333f, 0.1666667f}},
        {"point light out of range: nothing, not even its ambient",
         [](Scene& s) {
             s.lights[0] = Point(0, 0, 3);
             s.lights[0].Ambient = {0.5f, 0.5f, 0.5f, 1};
             s.lights[0].Range = 1.5f;
         },
         {0, 0, 0}},
        {"spot on its axis",
         [](Scene& s) { s.lights[0] = Spot(0, 0, 3, 0, 0, 1); },
         {0.8f, 0.6f, 0.4f}},
        {"spot between the cones: rho 0.92, (0.92 - cos 0.5)/(cos 0.25 - cos 0.5)",
         [](Scene& s) { s.lights[0] = Spot(0, 0, 3, 0, 0.3919184f, 0.92f); },
         {0.3715537f, 0.2786653f, 0.1857769f}},
        {"the same with falloff 2",
         [](Scene& s) {
             // The ramp is 0.042417 / 0.091329 = 0.46444. Falloff is its exponent: squared it is
             // 0.215707, and times 0.8 gives red 0.1725652.
             s.lights[0] = Spot(0, 0, 3, 0, 0.3919184f, 0.92f);
             s.lights[0].Falloff = 2;
         },
         {0.1725652f, 0.1294239f, 0.0862826f}},
        {"spot, outside the outer cone",
         [](Scene& s) { s.lights[0] = Spot(0, 0, 3, 0, 0.6f, 0.8f); },
         {0, 0, 0}},
        {"specular light, SPECULARENABLE off",
         [](Scene& s) { s.lights[0] = s60; },
         {0.4f, 0.3f, 0.2f}},
        {"specular at 60 degrees: + 0.5 x 0.5625",
         [](Scene& s) {
             s.lights[0] = s60;
             s.states = {{D3DRS_SPECULARENABLE, TRUE}};
         },
         {0.68125f, 0.58125f, 0.48125f}},
        {"specular, power 0: none",
         [](Scene& s) {
             // Power 0 switches the term off. Evaluated as a power, (N.H)^0 = 1 would add 0.5 and
             // give red 0.9.
             s.lights[0] = s60;
             s.material.Power = 0;
             s.states = {{D3DRS_SPECULARENABLE, TRUE}};
         },
         {0.4f, 0.3f, 0.2f}},
        {"local viewer at P = (3, 0, 4): N.H = 0.9486833, + 0.5 x 0.59049",
         [](Scene& s) {
             // The vector from P to the eye is (-0.6, 0, -0.8), so H is (-0.6, 0, -1.8)
             // normalised. Its N.H squared is 0.9, and 0.9^5 = 0.59049.
             s.lights[0] = WithSpecular(Directional(0, 0, 1));
             s.material.Power = 10;
             s.at[0] = 3;
             s.at[2] = 4;
             s.states = {{D3DRS_SPECULARENABLE, TRUE}};
         },
         {1.0f, 0.895245f, 0.695245f}},
        {"the same without LOCALVIEWER: H = (0, 0, -1), + 0.5",
         [](Scene& s) {
             s.lights[0] = WithSpecular(Directional(0, 0, 1));
             s.material.Power = 10;
             s.at[0] = 3;
             s.at[2] = 4;
             s.states = {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_LOCALVIEWER, FALSE}};
         },
         {1.0f, 1.0f, 0.9f}},
        {"specular is added after the texture: black texel, specular 0.4",
         [](Scene& s) {
             // The black texel removes the diffuse part entirely. Specular added before the
             // texture would vanish with it and leave black.
             s.lights[0] = WithSpecular(Directional(0, 0, 1));
             s.material.Specular = {0.4f, 0.4f, 0.4f, 1};
             s.texel = 0xFF000000u;
             s.states = {{D3DRS_SPECULARENABLE, TRUE}};
         },
         {0.4f, 0.4f, 0.4f}},
        {"emissive (0.1, 0.2, 0.05) on top",
         [](Scene& s) {
             s.lights[0] = Directional(0, 0, 1);
             s.material.Emissive = {0.1f, 0.2f, 0.05f, 0};
         },
         {0.9f, 0.8f, 0.45f}},
        {"two lights add before the clamp",
         [](Scene& s) {
             // Red sums to 0.8 + 0.5 * 0.8 = 1.2 and clamps to 1. The second light is red only, so
             // green and blue must stay those of the first.
             s.lights[0] = Directional(0, 0, 1);
             s.lights[1] = Directional(0, -0.8660254f, 0.5f);
             s.lights[1].Diffuse = {1, 0, 0, 1};
             s.lightCount = 2;
         },
         {1.0f, 0.6f, 0.4f}},
        {"the vertex colour is the diffuse source (COLOR1)",
         [](Scene& s) {
             s.lights[0] = Directional(0, 0, 1);
             s.vertexColor = 0xFF336699u;
         },
         {0.2f, 0.4f, 0.6f}},
        {"COLORVERTEX off: the material again",
         [](Scene& s) {
             s.lights[0] = Directional(0, 0, 1);
             s.vertexColor = 0xFF336699u;
             s.states = {{D3DRS_COLORVERTEX, FALSE}};
         },
         {0.8f, 0.6f, 0.4f}},
        {"the vertex specular is the specular source (COLOR2): 0.2 + 128/255, ...",
         [](Scene& s) {
             // N.H is 1 here, so the power plays no part and the vertex specular is added in full:
             // blue is 0.6 + 0.50196, clamped to 1.
             s.lights[0] = WithSpecular(Directional(0, 0, 1));
             s.vertexColor = 0xFF336699u;
             s.vertexSpecular = 0xFF808080u;
             s.states = {{D3DRS_SPECULARENABLE, TRUE}};
         },
         {0.7019608f, 0.9019608f, 1.0f}},
        {"lighting off: the vertex diffuse, its specular 32/255 added",
         [](Scene& s) {
             s.lightCount = 0;
             s.vertexColor = 0xFF336699u;
             s.vertexSpecular = 0xFF202020u;
             s.states = {{D3DRS_LIGHTING, FALSE}, {D3DRS_SPECULARENABLE, TRUE}};
         },
         {0.3254902f, 0.5254902f, 0.7254902f}},
        {"lighting off without SPECULARENABLE: the vertex diffuse alone",
         [](Scene& s) {
             s.lightCount = 0;
             s.vertexColor = 0xFF336699u;
             s.vertexSpecular = 0xFF202020u;
             s.states = {{D3DRS_LIGHTING, FALSE}};
         },
         {0.2f, 0.4f, 0.6f}},
        {"no light, ambient from the vertex colour: vertex x G",
         [](Scene& s) {
             s.lightCount = 0;
             s.vertexColor = 0xFF336699u;
             s.ambient = 0xFFFFFFFFu;
             s.states = {{D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1}};
         },
         {0.2f, 0.4f, 0.6f}},
    };
    for (const Case& c : cases) {
        Scene sc;
        c.edit(sc);
        bool uniform = false;
        const uint16_t got = LitPixel(sc, &uniform);
        // Compared exactly, with no tolerance of a step, so the lighting arithmetic must land on
        // the same 565 value as the hand-worked colour.
        EXPECT_EQ(got, To565(c.want))
            << c.name << ": got " << std::hex << got << ", want " << To565(c.want);
        EXPECT_TRUE(uniform) << c.name;
    }
}

// A draw whose indices span far more vertices than it uses is transformed vertex by
// vertex through a cache, a dense one as a range: both must light the same. A spot
// light close by makes the colour vary over the triangle.
TEST(Lighting, SameThroughEitherVertexPath) {
    struct V {
        float x, y, z, nx, ny, nz;
    };
    // Each call draws on a fresh device with the same state, so the two pictures can differ only
    // through the vertices and indices. No transforms are set: Direct3D's defaults are identity,
    // and the positions are clip space.
    auto draw = [](const std::vector<V>& verts, const uint16_t* idx) {
        Headless h(32);
        IDirect3DDevice9* d = h.device;
        const D3DMATERIAL9 m = TestMaterial();
        D3DLIGHT9 l = Spot(0, 0, -0.5f, 0, 0, 1);
        // The light is 1 unit in front of the triangle's plane. The lower corners lie about 0.9
        // radians off its axis and the top one about 0.73, inside the half angle of 1.25 but
        // outside Spot's usual 0.5.
        l.Phi = 2.5f;  // the corners are between the cones
        l.Specular = {1, 1, 1, 1};
        d->SetMaterial(&m);
        d->SetLight(0, &l);
        d->LightEnable(0, TRUE);
        d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        d->BeginScene();
        EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(verts.size()), 1, idx,
                                            D3DFMT_INDEX16, verts.data(), sizeof(V)),
                  D3D_OK);
        d->EndScene();
        std::vector<uint16_t> pixels;
        EXPECT_EQ(D3D9LayerReadBackBuffer(d, &pixels, nullptr, nullptr), D3D_OK);
        return pixels;
    };
    // The normals differ from corner to corner, so a mix-up of vertices changes the picture as
    // well as the shape.
    const V corners[3] = {{-0.9f, -0.9f, 0.5f, 0.3f, 0, -1},
                          {0.9f, -0.9f, 0.5f, 0, 0.3f, -1},
                          {0, 0.9f, 0.5f, -0.3f, 0, -1}};
    const uint16_t dense[3] = {0, 1, 2};
    const std::vector<V> few(corners, corners + 3);
    // The same three corners spread over 1001 vertices. The zeroed ones between are never indexed,
    // so using one by mistake would distort the triangle.
    std::vector<V> many(1001, V{});
    many[0] = corners[0];
    many[500] = corners[1];
    many[1000] = corners[2];
    const uint16_t sparse[3] = {0, 500, 1000};
    const std::vector<uint16_t> a = draw(few, dense), b = draw(many, sparse);
    EXPECT_EQ(a, b);
    // Two blank pictures would also be equal. Both pixels lie inside the triangle, at the centre
    // and near the lower left corner, so a difference shows that something lit and varying was
    // compared.
    EXPECT_NE(a[16 * 32 + 16], a[28 * 32 + 4]);  // lit, and not one flat colour
}

}  // namespace
