// Loading meshes and textures through the D3DX calls, on a headless device: what the
// mesh, its attribute table and the material buffer hold, and how names are found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <d3d9.h>
#include <d3d9_layer.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../src/files.h"
#include "headless.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder that the test works in, removed afterwards.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = d3dx9_test::MakeTempDir("d3dx9-test");
        ASSERT_FALSE(dir_.empty());
        old_ = fs::current_path();
        fs::current_path(dir_);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        device_ = d3dx9_test::CreateHeadlessDevice(d3d_, 32, true);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void Write(const std::string& name, const std::string& bytes) {
        if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
        std::ofstream(name, std::ios::binary) << bytes;
    }
    fs::path dir_, old_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// A 2 x 1 24-bit BMP: red, then blue.
std::string TinyBmp() {
    const unsigned char bytes[] = {
        'B', 'M', 62, 0, 0, 0, 0, 0,    0,    0,   54, 0,    0,    0,  // file header
        40,  0,   0,  0, 2, 0, 0, 0,    1,    0,   0,  0,    1,    0, 24, 0, 0,
        0,   0,   0,  8, 0, 0, 0, 0x13, 0x0B, 0,   0,  0x13, 0x0B, 0, 0,  0, 0,
        0,   0,   0,  0, 0, 0, 0, 0,    255,  255, 0,  0,    0,    0};  // B G R, B G R, padding
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Two quads (four triangles) in two materials, the second untextured, written in
// the order material 1, material 0 so that sorting by attribute shows.
const char* kTwoMaterials = R"(xof 0303txt 0032
Mesh quads {
 8;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;,
 2;0;0;, 3;0;0;, 3;1;0;, 2;1;0;;
 2;
 4;0,3,2,1;,
 4;4,7,6,5;;
 MeshTextureCoords { 8; 0;1;, 1;1;, 1;0;, 0;0;, 0;1;, 1;1;, 1;0;, 0;0;; }
 MeshMaterialList {
  2; 2; 1, 0;;
  Material { 1.0;0.5;0.25;1.0;; 8.0; 0.1;0.2;0.3;; 0.0;0.0;0.0;;
   TextureFilename { "Maps\\Red.BMP"; } }
  Material { 0.0;1.0;0.0;0.5;; 0.0; 0.0;0.0;0.0;; 0.25;0.0;0.0;; }
 }
}
)";

TEST_F(InTempDir, MeshSubsetsMaterialsAndNames) {
    Write("model.x", kTwoMaterials);
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXA("model.x", D3DXMESH_SYSTEMMEM, device_, nullptr, &materials,
                                 nullptr, &count, &mesh),
              D3D_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(mesh->GetNumFaces(), 4u);
    EXPECT_EQ(mesh->GetNumVertices(), 8u);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 20u);
    EXPECT_EQ(mesh->GetOptions() & D3DXMESH_32BIT, 0u);

    DWORD ranges = 0;
    ASSERT_EQ(mesh->GetAttributeTable(nullptr, &ranges), D3D_OK);
    ASSERT_EQ(ranges, 2u);
    D3DXATTRIBUTERANGE table[2];
    mesh->GetAttributeTable(table, &ranges);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceStart, 0u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[0].VertexStart, 4u);  // the second quad's vertices
    EXPECT_EQ(table[0].VertexCount, 4u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 2u);

    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_FLOAT_EQ(records[0].MatD3D.Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(records[0].MatD3D.Power, 8.0f);
    EXPECT_FLOAT_EQ(records[0].MatD3D.Specular.b, 0.3f);
    ASSERT_NE(records[0].pTextureFilename, nullptr);
    EXPECT_STREQ(records[0].pTextureFilename, "Maps\\\\Red.BMP");  // as spelled in the file
    EXPECT_EQ(records[1].pTextureFilename, nullptr);
    EXPECT_FLOAT_EQ(records[1].MatD3D.Diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(records[1].MatD3D.Emissive.r, 0.25f);

    // The name written on the home platform finds maps/red.bmp here.
    Write("maps/red.bmp", TinyBmp());
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device_, records[0].pTextureFilename, &texture), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0xFFFF0000u);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[1], 0xFF0000FFu);
    texture->UnlockRect(0);
    texture->Release();

    // Drawing each subset goes through the device.
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(mesh->DrawSubset(0), D3D_OK);
    EXPECT_EQ(mesh->DrawSubset(1), D3D_OK);
    EXPECT_EQ(mesh->DrawSubset(7), D3D_OK);  // no such subset: nothing drawn
    device_->EndScene();

    materials->Release();
    mesh->Release();
}

// The record the program indexes: D3DMATERIAL9 then the name pointer.
static_assert(sizeof(D3DMATERIAL9) == 68);
static_assert(sizeof(D3DXMATERIAL) == (sizeof(void*) == 8 ? 80 : 72));

// Material counts and vertex formats for the shapes of material data a file can have,
// and the fields of a material record.
TEST_F(InTempDir, MaterialCountsAndVertexFormats) {
    const std::string tri = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; ";
    const std::string colours = "MeshVertexColors { 3; 0;1;0;0;1;;, 1;0;1;0;1;;, 2;0;0;1;1;;; } ";
    const std::string normals = "MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } ";
    const std::string uvs = "MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; } ";
    const struct {
        const char* name;
        std::string children;
        DWORD materials;
        DWORD fvf;
        bool grey;  // the one material is the default
    } cases[] = {
        {"no material list: the grey default", "", 1, D3DFVF_XYZ, true},
        // The program draws one subset per material: coloured vertices without a list
        // still get the default, so that they are drawn.
        {"vertex colours, no list", colours, 1, D3DFVF_XYZ | D3DFVF_DIFFUSE, true},
        {"a list of zero materials", "MeshMaterialList { 0; 1; 0;; } ", 0, D3DFVF_XYZ, false},
        {"normals, colours, uvs",
         normals + colours + uvs +
             "MeshMaterialList { 1; 1; 0;; Material { 0.5;0.25;1;0.75;; 12; 0.1;0.2;0.3;; "
             "0.4;0.5;0.6;; } } ",
         1, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, false},
        {"normals and uvs in DeclData",
         "DeclData { 2; 2;0;3;0;, 1;0;5;0;; 15; 0,0,1065353216,0,0, "
         "0,0,1065353216,1065353216,0, 0,0,1065353216,0,1065353216; } ",
         1, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("m.x", tri + c.children + "}\n");
        ID3DXBuffer* materials = nullptr;
        DWORD count = 99;
        ID3DXMesh* mesh = nullptr;
        ASSERT_EQ(D3DXLoadMeshFromXA("m.x", D3DXMESH_SYSTEMMEM, device_, nullptr, &materials,
                                     nullptr, &count, &mesh),
                  D3D_OK);
        ASSERT_NE(materials, nullptr);  // even when it holds no record
        EXPECT_EQ(count, c.materials);
        EXPECT_EQ(materials->GetBufferSize(), c.materials * sizeof(D3DXMATERIAL));
        EXPECT_EQ(mesh->GetFVF(), c.fvf);
        const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        if (c.materials == 1) {
            const D3DMATERIAL9& m = records[0].MatD3D;
            EXPECT_EQ(records[0].pTextureFilename, nullptr);
            // No ambient colour in the file: zero, alpha included.
            EXPECT_EQ(m.Ambient.r + m.Ambient.g + m.Ambient.b + m.Ambient.a, 0.0f);
            if (c.grey) {
                EXPECT_EQ(m.Diffuse.r, 0.5f);
                EXPECT_EQ(m.Diffuse.g, 0.5f);
                EXPECT_EQ(m.Diffuse.b, 0.5f);
                EXPECT_EQ(m.Diffuse.a, 1.0f);
                EXPECT_EQ(m.Power, 0.0f);
            } else {
                EXPECT_FLOAT_EQ(m.Diffuse.g, 0.25f);
                EXPECT_FLOAT_EQ(m.Diffuse.a, 0.75f);
                EXPECT_FLOAT_EQ(m.Power, 12.0f);
                EXPECT_FLOAT_EQ(m.Specular.b, 0.3f);
                EXPECT_FLOAT_EQ(m.Emissive.r, 0.4f);
            }
        }
        materials->Release();
        mesh->Release();
    }
}

TEST_F(InTempDir, LoadFailures) {
    Write("half.x", std::string(kTwoMaterials).substr(0, 120));
    Write("not-x.x", "hello world, not a model at all");
    Write(
        "no-mesh.x",
        "xof 0303txt 0032\nFrame { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n");
    struct Case {
        const char* name;
        const char* file;
        HRESULT code;  // 0: any failure
    };
    const Case cases[] = {{"missing", "nothere.x", MAKE_D3DHRESULT(905)},
                          {"truncated", "half.x", MAKE_D3DHRESULT(912)},
                          {"not an X file", "not-x.x", MAKE_D3DHRESULT(908)},
                          {"no mesh", "no-mesh.x", D3DXERR_LOADEDMESHASNODATA},
                          {"a folder", ".", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ID3DXBuffer* materials = reinterpret_cast<ID3DXBuffer*>(1);
        DWORD count = 99;
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
        const HRESULT result = D3DXLoadMeshFromXA(c.file, D3DXMESH_SYSTEMMEM, device_, nullptr,
                                                  &materials, nullptr, &count, &mesh);
        EXPECT_LT(result, 0);
        if (c.code != 0) {
            EXPECT_EQ(result, c.code);
        }
        EXPECT_EQ(mesh, nullptr);
        EXPECT_EQ(materials, nullptr);
        EXPECT_EQ(count, 0u);
    }
    // The model's own name is used exactly as given: no case folding for it.
    Write("model.x", kTwoMaterials);
    ID3DXMesh* mesh = nullptr;
    DWORD count = 0;
    ID3DXBuffer* materials = nullptr;
    EXPECT_LT(
        D3DXLoadMeshFromXA("MODEL.X", 0, device_, nullptr, &materials, nullptr, &count, &mesh), 0);
    EXPECT_LT(
        D3DXLoadMeshFromXA("model.x", 0, nullptr, nullptr, &materials, nullptr, &count, &mesh), 0);

    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    Write("bad.bmp", "BM not really");
    for (const char* name : {"nothere.bmp", "bad.bmp", ""}) {
        EXPECT_LT(D3DXCreateTextureFromFileA(device_, name, &texture), 0) << name;
        EXPECT_EQ(texture, nullptr);
    }
}

TEST_F(InTempDir, HomeSpellingOfNames) {
    Write("Tex/Sub/File.BMP", "x");
    Write("Tex/plain.bmp", "x");
    struct Case {
        const char* name;
        const char* want;  // empty: not found
    };
    const Case cases[] = {
        {"Tex/Sub/File.BMP", "Tex/Sub/File.BMP"},
        {"tex\\sub\\file.bmp", "Tex/Sub/File.BMP"},
        {".\\TEX\\SUB\\FILE.bmp", "Tex/Sub/File.BMP"},
        {"tex//plain.BMP", "Tex/plain.bmp"},
        {"tex/sub", ""},             // a folder, not a file
        {"tex/plain.bmp/x", ""},     // a file used as a folder
        {"C:\\tex\\plain.bmp", ""},  // drive letters mean nothing here
        {"nothere.bmp", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d3dx9::ResolveHomeSpelling(c.name), c.want);
    }
}

}  // namespace
