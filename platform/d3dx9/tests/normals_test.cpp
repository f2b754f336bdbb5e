// Normals for meshes whose file has none: CloneMeshFVF into a format with a normal,
// then D3DXComputeNormals, on cubes loaded from small X files.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless.h"

namespace fs = std::filesystem;

namespace {

// The cube [-1, 1]^3, corner i at (bit 0, bit 1, bit 2 of i) -> (x, y, z) = +-1; each
// face a quad clockwise seen from outside, so its front faces out.
const int kFaces[6][4] = {{0, 2, 3, 1}, {5, 7, 6, 4}, {4, 6, 2, 0},
                          {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4}};

float Corner(int i, int axis) { return (i >> axis) & 1 ? 1.0f : -1.0f; }

// shared: 8 vertices; otherwise 4 of its own per face (24), as an exporter writes a cube
// with hard edges. Texture coordinates (x, y) of each corner, no normals.
std::string CubeFile(bool shared) {
    std::string pos, faces, uv;
    const int n = shared ? 8 : 24;
    for (int v = 0; v < n; ++v) {
        const int c = shared ? v : kFaces[v / 4][v % 4];
        pos += std::to_string(Corner(c, 0)) + ";" + std::to_string(Corner(c, 1)) + ";" +
               std::to_string(Corner(c, 2)) + ";" + (v + 1 < n ? "," : ";");
        uv += std::to_string(Corner(c, 0)) + ";" + std::to_string(Corner(c, 1)) + ";" +
              (v + 1 < n ? "," : ";");
    }
    for (int f = 0; f < 6; ++f) {
        faces += "4;";
        for (int k = 0; k < 4; ++k)
            faces += std::to_string(shared ? kFaces[f][k] : 4 * f + k) + (k < 3 ? "," : ";");
        faces += f < 5 ? "," : ";";
    }
    return "xof 0303txt 0032\nMesh cube {\n" + std::to_string(n) + ";\n" + pos + "\n6;\n" + faces +
           "\nMeshTextureCoords { " + std::to_string(n) + "; " + uv + " }\n}\n";
}

class Normals : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = d3dx9_test::MakeTempDir("d3dx9-normals");
        ASSERT_FALSE(dir_.empty());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        device_ = d3dx9_test::CreateHeadlessDevice(d3d_, 16, true);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        fs::remove_all(dir_);
    }
    ID3DXMesh* Load(const std::string& text) {
        const fs::path file = dir_ / "cube.x";
        std::ofstream(file, std::ios::binary) << text;
        ID3DXMesh* mesh = nullptr;
        EXPECT_EQ(D3DXLoadMeshFromXA(file.c_str(), D3DXMESH_SYSTEMMEM, device_, nullptr, nullptr,
                                     nullptr, nullptr, &mesh),
                  D3D_OK);
        return mesh;
    }
    fs::path dir_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

struct V {
    float x, y, z, nx, ny, nz, u, v;
};

std::vector<V> Vertices(ID3DXMesh* mesh) {
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), sizeof(V));
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    std::vector<V> out(mesh->GetNumVertices());
    std::memcpy(out.data(), data, out.size() * sizeof(V));
    mesh->UnlockVertexBuffer();
    return out;
}

// Expects every vertex's normal to be its corner direction (x, y, z) / sqrt(3), or the
// axis of its face when `flat`.
void ExpectCornerNormals(const std::vector<V>& verts, bool flat, const char* what) {
    const float k = 1.0f / std::sqrt(3.0f);
    for (size_t i = 0; i < verts.size(); ++i) {
        const V& v = verts[i];
        float want[3] = {v.x * k, v.y * k, v.z * k};
        if (flat) {
            // The face's axis: the one coordinate all four of its corners share.
            const int* f = kFaces[i / 4];
            for (int axis = 0; axis < 3; ++axis) {
                bool same = true;
                for (int c = 1; c < 4; ++c) same = same && Corner(f[c], axis) == Corner(f[0], axis);
                want[axis] = same ? Corner(f[0], axis) : 0.0f;
            }
        }
        EXPECT_NEAR(v.nx, want[0], 1e-5f) << what << " vertex " << i;
        EXPECT_NEAR(v.ny, want[1], 1e-5f) << what << " vertex " << i;
        EXPECT_NEAR(v.nz, want[2], 1e-5f) << what << " vertex " << i;
    }
}

constexpr DWORD kWithNormals = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

TEST_F(Normals, SharedCornersAverageByAngle) {
    // Each corner meets three faces, cut into triangles so that it holds 90 degrees of
    // one or two of them on each face: by angle the three faces weigh the same, by area
    // they would not.
    ID3DXMesh* mesh = Load(CubeFile(true));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(D3DXComputeNormals(mesh, nullptr), D3DERR_INVALIDCALL);  // no normal to write
    EXPECT_EQ(D3DXComputeNormals(nullptr, nullptr), D3DERR_INVALIDCALL);
    ID3DXMesh* lit = nullptr;
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, kWithNormals, device_, &lit), D3D_OK);
    ASSERT_EQ(D3DXComputeNormals(lit, nullptr), D3D_OK);
    ExpectCornerNormals(Vertices(lit), false, "shared");
    lit->Release();
    mesh->Release();
}

TEST_F(Normals, ReplicatedCornersAreFlatUnlessAdjacencyJoinsThem) {
    ID3DXMesh* mesh = Load(CubeFile(false));
    ASSERT_NE(mesh, nullptr);
    ID3DXMesh* lit = nullptr;
    ASSERT_EQ(mesh->CloneMeshFVF(0, kWithNormals, device_, &lit), D3D_OK);
    ASSERT_EQ(D3DXComputeNormals(lit, nullptr), D3D_OK);
    std::vector<V> verts = Vertices(lit);
    ExpectCornerNormals(verts, true, "no adjacency");

    // Adjacency from positions: faces that share an edge (the same two points, opposite
    // directions) are neighbours across it.
    const DWORD faces = lit->GetNumFaces();
    void* ib = nullptr;
    ASSERT_EQ(lit->LockIndexBuffer(D3DLOCK_READONLY, &ib), D3D_OK);
    std::vector<uint16_t> idx(static_cast<uint16_t*>(ib), static_cast<uint16_t*>(ib) + faces * 3);
    lit->UnlockIndexBuffer();
    auto same = [&](uint16_t a, uint16_t b) {
        return verts[a].x == verts[b].x && verts[a].y == verts[b].y && verts[a].z == verts[b].z;
    };
    std::vector<DWORD> adjacency(faces * 3, 0xFFFFFFFFu);
    for (DWORD f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
            for (DWORD g = 0; g < faces; ++g)
                for (int j = 0; j < 3 && g != f; ++j)
                    if (same(idx[3 * f + k], idx[3 * g + (j + 1) % 3]) &&
                        same(idx[3 * f + (k + 1) % 3], idx[3 * g + j]))
                        adjacency[3 * f + k] = g;
    ASSERT_EQ(D3DXComputeNormals(lit, adjacency.data()), D3D_OK);
    ExpectCornerNormals(Vertices(lit), false, "with adjacency");
    lit->Release();
    mesh->Release();
}

TEST_F(Normals, CloneMeshFvfKeepsWhatBothFormatsHave) {
    ID3DXMesh* mesh = Load(CubeFile(true));
    ASSERT_NE(mesh, nullptr);
    ID3DXMesh* clone = nullptr;
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_32BIT, kWithNormals, device_, &clone), D3D_OK);
    EXPECT_EQ(clone->GetFVF(), kWithNormals);
    EXPECT_EQ(clone->GetNumVertices(), 8u);
    EXPECT_EQ(clone->GetNumFaces(), 12u);
    EXPECT_TRUE(clone->GetOptions() & D3DXMESH_32BIT);
    const std::vector<V> verts = Vertices(clone);
    for (size_t i = 0; i < verts.size(); ++i) {
        const V& v = verts[i];
        EXPECT_EQ(v.x, Corner(int(i), 0));
        EXPECT_EQ(v.z, Corner(int(i), 2));
        EXPECT_EQ(v.nx, 0.0f);
        EXPECT_EQ(v.nz, 0.0f);
        EXPECT_EQ(v.u, v.x);
        EXPECT_EQ(v.v, v.y);
    }
    // The faces and subsets are the same; 32-bit indices hold the 16-bit ones.
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &a), D3D_OK);
    ASSERT_EQ(clone->LockIndexBuffer(D3DLOCK_READONLY, &b), D3D_OK);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(static_cast<uint16_t*>(a)[i], static_cast<uint32_t*>(b)[i]) << i;
    DWORD n = 0, m = 0;
    EXPECT_EQ(mesh->GetAttributeTable(nullptr, &n), D3D_OK);
    EXPECT_EQ(clone->GetAttributeTable(nullptr, &m), D3D_OK);
    EXPECT_EQ(n, m);
    // A clone draws like any mesh.
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(clone->DrawSubset(0), D3D_OK);
    device_->EndScene();

    // Back to positions alone: the stride follows the format.
    ID3DXMesh* bare = nullptr;
    ASSERT_EQ(clone->CloneMeshFVF(0, D3DFVF_XYZ, device_, &bare), D3D_OK);
    EXPECT_EQ(bare->GetNumBytesPerVertex(), 12u);
    EXPECT_FALSE(bare->GetOptions() & D3DXMESH_32BIT);
    bare->Release();
    clone->Release();

    struct Bad {
        const char* name;
        DWORD fvf;
    } bad[] = {{"transformed positions", 0x004u | D3DFVF_NORMAL},
               {"no position", D3DFVF_NORMAL},
               {"blend weights", 0x006u},
               {"nine texture sets", 0x900u | D3DFVF_XYZ},
               {"format bits for a set it lacks", D3DFVF_XYZ | D3DFVF_TEX1 | (1u << 18)},
               {"unknown bit", D3DFVF_XYZ | 0x1000u}};
    for (const Bad& c : bad) {
        clone = reinterpret_cast<ID3DXMesh*>(1);
        EXPECT_EQ(mesh->CloneMeshFVF(0, c.fvf, device_, &clone), D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(clone, nullptr) << c.name;
    }
    EXPECT_EQ(mesh->CloneMeshFVF(0, kWithNormals, nullptr, &clone), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->CloneMeshFVF(0, kWithNormals, device_, nullptr), D3DERR_INVALIDCALL);
    mesh->Release();
}

}  // namespace
