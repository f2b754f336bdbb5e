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

// A DeclData or FVFData object that holds a part the loader can use: one record of
// `stride` DWORDs per vertex. Offsets are in DWORDs within a record.
struct VertexDataBlock {
    const char* kind = "";    // "DeclData" or "FVFData", for messages
    size_t offset = 0;        // where the object starts in the file
    bool layoutKnown = true;  // false when an element or FVF bit has no known size
    uint32_t stride = 0;
    bool hasNormal = false;  // three floats
    uint32_t normalAt = 0;
    bool hasTexcoord = false;  // two floats, the first set
    uint32_t texcoordAt = 0;
    std::vector<uint32_t> words;
};

// One Mesh data object as read, indices still local to it.
struct RawMesh {
    uint32_t nVertices = 0;
    std::vector<float> positions;     // 3 per vertex
    std::vector<uint32_t> faceSizes;  // corners per face
    std::vector<uint32_t> corners;    // vertex index per corner, faces back to back

    bool hasNormals = false;
    bool normalsPerVertex = false;  // normal i belongs to vertex i (from vertex data)
    std::vector<float> normals;     // 3 per normal
    std::vector<uint32_t> normalFaceSizes;
    std::vector<uint32_t> normalCorners;

    bool hasTexcoords = false;
    std::vector<float> texcoords;  // 2 per vertex

    bool hasColors = false;
    std::vector<uint32_t> colors;  // per vertex, 0xAARRGGBB

    bool hasMaterialList = false;
    uint32_t nMaterials = 0;
    std::vector<uint32_t> faceMaterials;
    std::vector<Material> materials;

    std::vector<VertexDataBlock> vertexData;  // in file order

    void Clear();
};

// Fills the normals and texture coordinates a mesh lacks (no MeshNormals, no
// MeshTextureCoords) from the first vertex-data block that carries them. A block that is
// used must hold exactly one record per vertex, of a known layout, with finite floats:
// otherwise InvalidData.
Error TakeVertexData(RawMesh* m, Diag* diag);

// The material a mesh without a MeshMaterialList gets: mid-grey, opaque, no texture.
Material DefaultMaterial();

class Builder {
public:
    Builder(Mesh* out, const Limits& limits, Diag* diag)
        : out_(out),
          limits_(limits),
          diag_(diag),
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
