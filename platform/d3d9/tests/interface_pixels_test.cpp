// Small scenes drawn through IDirect3DDevice9 on a headless device and read back from
// the back buffer: every vertex format the layer accepts, each cull mode, each depth
// function, lighting on and off, textured and untextured. Expected pixels are worked
// out by hand from Direct3D 9's rules (identity transforms, so positions are clip space).
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3d9_layer.h>

#include "headless_device.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kW = 32, kH = 32;

struct Rgb {
    float r, g, b;
};

// A headless device with identity transforms, cleared, inside a scene.
struct Device : d3d9_test::Headless {
    IDirect3DDevice9* dev;

    Device() : d3d9_test::Headless(kW, kH), dev(device) {
        D3DMATRIX identity = {};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        dev->SetTransform(D3DTS_WORLD, &identity);
        dev->SetTransform(D3DTS_VIEW, &identity);
        dev->SetTransform(D3DTS_PROJECTION, &identity);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
    }
    std::vector<uint16_t> Read() {
        dev->EndScene();
        std::vector<uint16_t> pixels;
        EXPECT_EQ(D3D9LayerReadBackBuffer(dev, &pixels, nullptr, nullptr), D3D_OK);
        dev->BeginScene();
        return pixels;
    }
};

// One vertex of any format, written at the offsets Direct3D 9 gives the FVF bits:
// position, normal, diffuse, then texture set 0.
struct VertexWriter {
    DWORD fvf;
    UINT stride = 12;
    std::vector<uint8_t> bytes;

    explicit VertexWriter(DWORD f) : fvf(f) {
        if (fvf & D3DFVF_NORMAL) stride += 12;
        if (fvf & D3DFVF_DIFFUSE) stride += 4;
        if (fvf & D3DFVF_TEX1) stride += 8;
    }
    void Add(float px, float py, float z, DWORD diffuse, float u, float v) {
        // Pixel coordinates (y down) to clip space.
        const float xyz[3] = {2.0f * px / kW - 1.0f, 1.0f - 2.0f * py / kH, z};
        const float normal[3] = {0.25f, 0.5f, 0.75f};
        const float uv[2] = {u, v};
        const size_t at = bytes.size();
        bytes.resize(at + stride);
        uint8_t* p = bytes.data() + at;
        std::memcpy(p, xyz, 12);
        p += 12;
        if (fvf & D3DFVF_NORMAL) {
            std::memcpy(p, normal, 12);
            p += 12;
        }
        if (fvf & D3DFVF_DIFFUSE) {
            std::memcpy(p, &diffuse, 4);
            p += 4;
        }
        if (fvf & D3DFVF_TEX1) std::memcpy(p, uv, 8);
    }
    // Two triangles over the pixel rectangle, clockwise on screen (kept by the default
    // CCW culling).
    void AddQuad(float x0, float y0, float x1, float y1, float z, DWORD diffuse, float u = 0.0f,
                 float v = 0.0f) {
        Add(x0, y0, z, diffuse, u, v);
        Add(x1, y0, z, diffuse, u, v);
        Add(x1, y1, z, diffuse, u, v);
        Add(x0, y0, z, diffuse, u, v);
        Add(x1, y1, z, diffuse, u, v);
        Add(x0, y1, z, diffuse, u, v);
    }
    UINT Count() const { return static_cast<UINT>(bytes.size() / stride); }
};

HRESULT Draw(IDirect3DDevice9* dev, const VertexWriter& w) {
    std::vector<uint16_t> indices(w.Count());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i);
    dev->SetFVF(w.fvf);
    return dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, w.Count(), w.Count() / 3,
                                       indices.data(), D3DFMT_INDEX16, w.bytes.data(), w.stride);
}

Rgb FromArgb(DWORD c) {
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
            static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f};
}

// Each channel of the 565 pixel within one step of the expected colour.
::testing::AssertionResult PixelIs(const std::vector<uint16_t>& pixels, int x, int y, Rgb want) {
    const uint16_t p = pixels[static_cast<size_t>(y) * kW + static_cast<size_t>(x)];
    const int got[3] = {p >> 11, (p >> 5) & 63, p & 31};
    const int exp[3] = {static_cast<int>(want.r * 31.0f + 0.5f),
                        static_cast<int>(want.g * 63.0f + 0.5f),
                        static_cast<int>(want.b * 31.0f + 0.5f)};
    for (int c = 0; c < 3; ++c)
        if (got[c] - exp[c] > 1 || exp[c] - got[c] > 1)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is " << got[0] << "/" << got[1] << "/"
                   << got[2] << ", expected " << exp[0] << "/" << exp[1] << "/" << exp[2];
    return ::testing::AssertionSuccess();
}

// A 2x2 texture whose texels differ in every channel; texel (1, 0) is the one the
// scenes address with (u, v) = (0.75, 0.25).
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* dev) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT r;
    EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF80FFFF, 0xFF0000FF, 0xFF00FF00};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, texels + 2 * y, 8);
    t->UnlockRect(0);
    return t;
}

TEST(DeviceInterface, EveryVertexFormatWithLightingOnAndOff) {
    const DWORD diffuse = 0xFFC0A060;
    const Rgb texel = FromArgb(0xFF80FFFF);
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
    material.Ambient = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Emissive = {0.25f, 0.0f, 0.0f, 0.0f};
    const DWORD globalAmbient = 0xFF8080FF;  // (128/255, 128/255, 1)
    const float ga = 128.0f / 255.0f;
    // Lit without lights: emissive + material ambient * global ambient, clamped.
    const Rgb lit = {0.25f + 0.5f * ga, 0.25f * ga, 1.0f};

    for (DWORD normal : {0u, D3DFVF_NORMAL})
        for (DWORD color : {0u, D3DFVF_DIFFUSE})
            for (DWORD tex : {0u, D3DFVF_TEX1})
                for (bool lighting : {false, true}) {
                    const DWORD fvf = D3DFVF_XYZ | normal | color | tex;
                    SCOPED_TRACE("fvf 0x" + std::to_string(fvf) +
                                 (lighting ? " lighting on" : " lighting off"));
                    Device d;
                    d.dev->SetRenderState(D3DRS_LIGHTING, lighting ? TRUE : FALSE);
                    d.dev->SetRenderState(D3DRS_AMBIENT, globalAmbient);
                    d.dev->SetMaterial(&material);
                    IDirect3DTexture9* t = tex ? MakeTexture(d.dev) : nullptr;
                    d.dev->SetTexture(0, t);
                    VertexWriter w(fvf);
                    w.AddQuad(4, 4, 28, 28, 0.5f, diffuse, 0.75f, 0.25f);
                    ASSERT_EQ(Draw(d.dev, w), D3D_OK);
                    const std::vector<uint16_t> pixels = d.Read();

                    // Lighting off: the vertex diffuse, or white when the format has none.
                    Rgb want = lighting ? lit : color ? FromArgb(diffuse) : Rgb{1, 1, 1};
                    if (tex) want = {want.r * texel.r, want.g * texel.g, want.b * texel.b};
                    EXPECT_TRUE(PixelIs(pixels, 16, 16, want));
                    EXPECT_TRUE(PixelIs(pixels, 5, 27, want));
                    EXPECT_TRUE(PixelIs(pixels, 2, 2, {0, 0, 0}));  // outside: the clear
                    EXPECT_TRUE(PixelIs(pixels, 29, 16, {0, 0, 0}));
                    d.dev->SetTexture(0, nullptr);
                    if (t) t->Release();
                }
}

TEST(DeviceInterface, FormatsTheLayerRefuses) {
    Device d;
    VertexWriter w(D3DFVF_XYZ);
    w.AddQuad(0, 0, 8, 8, 0.5f, 0);
    std::vector<uint16_t> indices(w.Count());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i);
    // A stride shorter than the format's vertex, and pre-transformed positions.
    d.dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    EXPECT_EQ(d.dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, w.Count(), 2, indices.data(),
                                            D3DFMT_INDEX16, w.bytes.data(), 12),
              D3DERR_INVALIDCALL);
    d.dev->SetFVF(0x004u);  // D3DFVF_XYZRHW
    EXPECT_EQ(d.dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, w.Count(), 2, indices.data(),
                                            D3DFMT_INDEX16, w.bytes.data(), 16),
              D3DERR_INVALIDCALL);
    EXPECT_TRUE(PixelIs(d.Read(), 4, 4, {0, 0, 0}));
}

TEST(DeviceInterface, CullModes) {
    // Left half: a triangle clockwise on screen; right half: one counter-clockwise.
    struct Case {
        DWORD mode;
        bool left, right;
    };
    const Case cases[] = {
        {D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cull mode " + std::to_string(c.mode));
        Device d;
        d.dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        d.dev->SetRenderState(D3DRS_CULLMODE, c.mode);
        VertexWriter w(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        w.Add(0, 0, 0.5f, 0xFFFFFFFF, 0, 0);
        w.Add(15, 0, 0.5f, 0xFFFFFFFF, 0, 0);
        w.Add(0, 31, 0.5f, 0xFFFFFFFF, 0, 0);
        w.Add(17, 0, 0.5f, 0xFFFFFFFF, 0, 0);
        w.Add(17, 31, 0.5f, 0xFFFFFFFF, 0, 0);
        w.Add(32, 0, 0.5f, 0xFFFFFFFF, 0, 0);
        ASSERT_EQ(Draw(d.dev, w), D3D_OK);
        const std::vector<uint16_t> pixels = d.Read();
        const Rgb white = {1, 1, 1}, black = {0, 0, 0};
        EXPECT_TRUE(PixelIs(pixels, 3, 3, c.left ? white : black));
        EXPECT_TRUE(PixelIs(pixels, 28, 3, c.right ? white : black));
    }
}

TEST(DeviceInterface, DepthFunctions) {
    // A red quad at depth 0.5, then a green one nearer, at the same depth or farther
    // under each compare function: green where "new OP stored" holds.
    struct Case {
        DWORD func;
        bool nearer, same, farther;
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    const Rgb red = {1, 0, 0}, green = {0, 1, 0};
    for (const Case& c : cases) {
        const float depths[3] = {0.25f, 0.5f, 0.75f};
        const bool want[3] = {c.nearer, c.same, c.farther};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("zfunc " + std::to_string(c.func) + " at " + std::to_string(depths[k]));
            Device d;
            d.dev->SetRenderState(D3DRS_LIGHTING, FALSE);
            VertexWriter first(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            first.AddQuad(0, 0, 32, 32, 0.5f, 0xFFFF0000);
            ASSERT_EQ(Draw(d.dev, first), D3D_OK);
            d.dev->SetRenderState(D3DRS_ZFUNC, c.func);
            VertexWriter second(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            second.AddQuad(0, 0, 32, 32, depths[k], 0xFF00FF00);
            ASSERT_EQ(Draw(d.dev, second), D3D_OK);
            EXPECT_TRUE(PixelIs(d.Read(), 16, 16, want[k] ? green : red));
        }
    }
}

TEST(DeviceInterface, DepthWriteAndDepthTestSwitches) {
    const Rgb red = {1, 0, 0}, green = {0, 1, 0}, blue = {0, 0, 1};
    {
        // Writes off: the nearer green quad is drawn but leaves depth at 0.5, so a blue
        // quad between the two still passes LESS.
        Device d;
        d.dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        d.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        VertexWriter w(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        w.AddQuad(0, 0, 32, 32, 0.5f, 0xFFFF0000);
        ASSERT_EQ(Draw(d.dev, w), D3D_OK);
        d.dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        VertexWriter g(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        g.AddQuad(0, 0, 32, 32, 0.2f, 0xFF00FF00);
        ASSERT_EQ(Draw(d.dev, g), D3D_OK);
        EXPECT_TRUE(PixelIs(d.Read(), 16, 16, green));
        VertexWriter b(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        b.AddQuad(0, 0, 32, 32, 0.4f, 0xFF0000FF);
        ASSERT_EQ(Draw(d.dev, b), D3D_OK);
        EXPECT_TRUE(PixelIs(d.Read(), 16, 16, blue));
    }
    {
        // Depth test off: the farther quad drawn last covers the nearer one.
        Device d;
        d.dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        d.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        VertexWriter w(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        w.AddQuad(0, 0, 32, 32, 0.25f, 0xFF00FF00);
        w.AddQuad(0, 0, 32, 32, 0.75f, 0xFFFF0000);
        ASSERT_EQ(Draw(d.dev, w), D3D_OK);
        EXPECT_TRUE(PixelIs(d.Read(), 16, 16, red));
    }
}

}  // namespace
