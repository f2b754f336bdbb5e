// Mesh builder: takes one parsed Mesh object at a time and appends it to the merged
// output mesh: splits vertices per (position, normal) pair, fans polygons, offsets
// material ids, and applies frame transforms to the vertices a frame produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common.h"
#include "xfile/xfile.h"

namespace xfile::detail {

// One Mesh data object as read, indices still local to it.
struct RawMesh {
    uint32_t nVertices = 0;
    std::vector<float> positions;       // 3 per vertex
    std::vector<uint32_t> faceSizes;    // corners per face
    std::vector<uint32_t> corners;      // vertex index per corner, faces back to back

    bool hasNormals = false;
    std::vector<float> normals;         // 3 per normal
    std::vector<uint32_t> normalFaceSizes;
    std::vector<uint32_t> normalCorners;

    bool hasTexcoords = false;
    std::vector<float> texcoords;       // 2 per vertex

    bool hasColors = false;
    std::vector<uint32_t> colors;       // per vertex, 0xAARRGGBB

    bool hasMaterialList = false;
    uint32_t nMaterials = 0;
    std::vector<uint32_t> faceMaterials;
    std::vector<Material> materials;

    void Clear();
};

// The material a mesh without a MeshMaterialList gets: mid-grey, opaque, no texture.
Material DefaultMaterial();

class Builder {
public:
    Builder(Mesh* out, const Limits& limits, Diag* diag)
        : out_(out), limits_(limits), diag_(diag),
          maxVertices_(limits.maxVertices < kIndexRange ? limits.maxVertices : kIndexRange) {}

    size_t VertexCount() const { return out_->positions.size() / 3; }
    // Appends one mesh. offset is where it starts in the file, for messages.
    Error Append(const RawMesh& m, size_t offset);
    // Applies a frame matrix (16 floats, row vectors: v' = v * M) to the vertices from
    // firstVertex on; normals get the inverse-transpose of the upper 3x3, renormalised.
    void Transform(size_t firstVertex, const float m[16]);
    // Fixes up meshes without materials and checks the result; NoData without meshes.
    Error Finish(size_t offset);

private:
    Error Fail(Error e, const char* what, size_t offset) { return diag_->Fail(e, what, offset); }

    static constexpr size_t kIndexRange = 0xFFFFFFFFu;  // indices are 32-bit

    Mesh* out_;
    const Limits& limits_;
    Diag* diag_;
    size_t maxVertices_;
    size_t meshes_ = 0;
    bool anyNormals_ = false, anyTexcoords_ = false, anyColors_ = false;
    bool anyUnmaterialed_ = false;
};

}  // namespace xfile::detail
