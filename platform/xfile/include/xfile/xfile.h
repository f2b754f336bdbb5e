// X file reader: text, binary and MSZIP-compressed files with 32- or 64-bit floats.
// Turns every mesh of the file (top level or inside frames) into one merged triangle
// mesh with frame transforms applied, the way the mesh loader of the home platform
// does. Input is hostile: any malformed file gives an error, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xfile {

// Result codes, the HRESULT values the facade hands on.
enum class Error : uint32_t {
    Ok = 0,
    OutOfMemory = 0x8007000Eu,  // E_OUTOFMEMORY
    BadFileType = 0x8876038Cu,  // not an X file (magic or encoding)
    BadFileVersion = 0x8876038Du,
    BadFileFloatSize = 0x8876038Eu,
    BadFile = 0x8876038Fu,      // damaged compressed data, truncated binary
    ParseError = 0x88760390u,   // malformed tokens or data objects
    InvalidData = 0x88760B59u,  // well-formed but inconsistent mesh data
    NoData = 0x88760B5Au,       // no mesh in the file
    InvalidCall = 0x8876086Cu,  // null output pointer, or null data with a non-zero size
};

// Short name of a code ("ParseError"), for messages and test output.
const char* ErrorName(Error e);

struct Material {
    float diffuse[4];  // r g b a ("faceColor")
    float power;
    float specular[3];
    float emissive[3];
    bool hasTexture;          // a TextureFilename object was present
    std::string textureName;  // as spelled in the file
};

// One vertex list, one triangle list and one material list. Triangles are in the
// order the file gives them (n-gons fanned from their first corner, winding kept).
// attributes[t] indexes materials; a triangle of a mesh whose material list names no
// material gets materials.size(), so it belongs to no subset. Every float is finite.
struct Mesh {
    std::vector<float> positions;      // 3 per vertex, after frame transforms
    std::vector<float> normals;        // 3 per vertex, or empty when no mesh had normals
    std::vector<float> texcoords;      // 2 per vertex, or empty when no mesh had them
    std::vector<uint32_t> colors;      // 0xAARRGGBB per vertex, or empty
    std::vector<uint32_t> indices;     // 3 per triangle
    std::vector<uint32_t> attributes;  // material index per triangle
    std::vector<Material> materials;
    // What the reader tolerated and skipped, one line each with its byte offset.
    std::vector<std::string> warnings;

    // The frames and meshes the merged mesh was made of, in the order they were read
    // (a mesh or frame reached through a reference again where it is instanced).
    struct Node {
        std::string name;  // the object's name, or empty
        bool frame;        // a Frame, else a Mesh
        int32_t parent;    // index of the enclosing frame in nodes, or -1
    };
    std::vector<Node> nodes;
    // Objects of templates the loader does not read (animation sets, skin weights,
    // headers, anything unknown), counted by template name as first written, in order
    // of first appearance; objects inside them are not counted.
    std::vector<std::pair<std::string, uint32_t>> skipped;

    size_t VertexCount() const { return positions.size() / 3; }
    size_t TriangleCount() const { return indices.size() / 3; }
};

// Resource caps. Exceeding maxBytes, maxVertices or maxTriangles gives OutOfMemory;
// exceeding maxDepth gives ParseError.
struct Limits {
    size_t maxBytes = size_t(1) << 31;      // decompressed size
    size_t maxVertices = size_t(1) << 24;   // output vertices, after normal splits
    size_t maxTriangles = size_t(1) << 24;  // output triangles, after fanning
    unsigned maxDepth = 128;                // nesting of data objects and references
};

// Parses a whole file held in memory. On failure *out is left empty and, when
// reason is non-null, a one-line explanation is written there (with the byte offset
// in the decompressed file). Never throws; out of memory gives OutOfMemory.
//
// Behaviour where the format leaves room:
// - Header: major version 03 with any two-digit minor; encodings txt, bin, tzip, bzip;
//   float sizes 0032 and 0064 (text numbers are decimal either way). Compressed: the
//   size DWORD counts the 16 header bytes; each 'CK' block inflates with the previous
//   32 KB of output as its history.
// - Text: any run of `,` `;` between values; `//` and `#` comments; keywords and the
//   standard object names match case-insensitively (TextureFileName); object names are
//   any run of non-delimiter characters; strings are taken literally (no escapes).
//   Numbers that do not fit a float, and non-finite spellings such as 1.#QNAN0 or inf,
//   are a ParseError; binary floats that are NaN or infinite are InvalidData. So every
//   float in the result is finite.
// - Binary: values are taken member by member from the run of INTEGER tokens and
//   integer / float lists, whatever the list boundaries (WORD members too are DWORDs
//   there); COMMA / SEMICOLON tokens between values are skipped. A STRING ends with a
//   2-byte COMMA or SEMICOLON token, or with that token as a DWORD; NULs counted at the
//   end of its length are dropped.
// - Templates declared in the file are parsed for form and not needed: objects are read
//   by the standard layouts; objects the loader does not use (animation, skinning,
//   unknown templates) are skipped whole.
// - DeclData and FVFData: a mesh without MeshNormals takes per-vertex normals from the
//   first of them with a NORMAL (usage index 0) FLOAT3 element or the D3DFVF_NORMAL bit;
//   one without MeshTextureCoords takes the first texture set (TEXCOORD 0 FLOAT2, or an
//   FVF whose first set has two floats). A block that gives a part must hold exactly
//   one record per vertex, of known element types / FVF bits, with finite floats (else
//   InvalidData); a block that gives nothing is not checked. Other parts are ignored.
// - References `{ name }` / `{ <GUID> }` re-read the first earlier object of that name
//   (else of that GUID) whose template fits the place: a Material in a material list, a
//   Frame or Mesh in a frame; so a Material, a Frame and a Mesh may share one name. To
//   an object still open (a cycle) they are a ParseError; ones that find nothing that
//   fits are ignored, so a material list then falls short of nMaterials (InvalidData).
// - A '}' at the top level that closes nothing is skipped with a warning (Mesh::
//   warnings); inside an object an unbalanced brace stays a ParseError.
// - Frames: only their Mesh, FrameTransformMatrix (the first) and Frame children are
//   read; at the top level only Mesh and Frame. Positions go through
//   v * M_innermost * ... * M_root (row vectors, affine part), normals through the
//   inverse-transpose of each 3x3, renormalised.
// - Vertices: a mesh's own vertices come first in file order, each with the normal of
//   its first use; each further (vertex, normal) pair is appended in order of first
//   use. Texture coordinates and colours follow the vertex.
// - Faces of fewer than 3 corners give no triangle but keep their material slot; an
//   index out of range is InvalidData; MeshNormals must match the faces one to one,
//   MeshTextureCoords must have one entry per vertex (else InvalidData).
// - Materials: each mesh's list is appended in file order (nMaterials of them; extras
//   dropped); a short face-index list repeats its last entry; a mesh without a list,
//   vertex colours or not, gets one default material so that it is drawn: diffuse
//   (0.5, 0.5, 0.5, 1), power 0, no specular, no emissive, no texture. A list of zero
//   materials adds none; its triangles get the attribute materials.size().
// - No mesh in the file: NoData.
Error Load(const uint8_t* data, size_t size, Mesh* out, std::string* reason = nullptr,
           const Limits& limits = Limits());

}  // namespace xfile
