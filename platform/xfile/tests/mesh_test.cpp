// What the loader builds: frame transforms, merging of several meshes, polygons,
// material lists and references, texture names, vertex colours, and the lenient text
// syntax real exporters write.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cube.h"
#include "xwriter.h"

namespace {

using xfile::Error;
using xfile::Mesh;

std::string Text(const std::string& body) { return xtest::Header("txt ") + "\n" + body; }

// A named triangle (0,0,0) (1,0,0) (0,1,0), optionally with extra children.
std::string Tri(const std::string& name, const std::string& children = "") {
    return "Mesh " + name + " { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; " + children + " }\n";
}

std::string Matrix(const std::vector<float>& m) {
    std::string s = "FrameTransformMatrix { ";
    for (size_t i = 0; i < m.size(); ++i)
        s += std::to_string(m[i]) + (i + 1 < m.size() ? "," : ";;");
    return s + " }\n";
}

std::vector<float> Positions(const Mesh& m, size_t first, size_t count) {
    return std::vector<float>(m.positions.begin() + long(3 * first),
                              m.positions.begin() + long(3 * (first + count)));
}

Mesh MustLoad(const std::string& file) {
    Mesh m;
    std::string why;
    const Error e = xtest::Load(file, &m, &why);
    EXPECT_EQ(e, Error::Ok) << xfile::ErrorName(e) << ": " << why;
    return m;
}

TEST(XFileMesh, FrameTransformsNestChildFirst) {
    // B's translation applies before A's scale and offset: v * B * A. A's matrix follows
    // its mesh in the file and still applies to it. Frame C is a sibling, untouched.
    const std::string file = Text(
        "Frame A {\n" + Tri("inA") + Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1}) +
        "  Frame B {\n" + Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}) + Tri("inB") +
        "  }\n}\n" + "Frame C { " + Tri("inC") + " }\n");
    const Mesh m = MustLoad(file);
    ASSERT_EQ(m.VertexCount(), 9u);
    EXPECT_EQ(Positions(m, 0, 3), (std::vector<float>{10, 0, 0, 12, 0, 0, 10, 2, 0}));
    EXPECT_EQ(Positions(m, 3, 3), (std::vector<float>{10, 10, 0, 12, 10, 0, 10, 12, 0}));
    EXPECT_EQ(Positions(m, 6, 3), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST(XFileMesh, NormalsTakeTheInverseTranspose) {
    const float r = 1.0f / std::sqrt(2.0f);
    const std::string normals =
        "MeshNormals { 1; " + std::to_string(r) + ";" + std::to_string(r) + ";0;; 1; 3;0,0,0;; }";
    const struct {
        const char* name;
        std::vector<float> matrix;
        float expect[3];
    } cases[] = {
        // Non-uniform scale y*2: the normal of a surface scaled that way leans towards x.
        {"scale y 2", {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0.894427f, 0.447214f, 0}},
        // Uniform scale and translation only renormalise.
        {"scale 525 and move", {525, 0, 0, 0, 0, 525, 0, 0, 0, 0, 525, 0, 7, 8, 9, 1}, {r, r, 0}},
        {"scale 0.2", {0.2f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 1}, {r, r, 0}},
        // A mirror keeps the normal on the outside of the mirrored surface.
        {"mirror x", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {-r, r, 0}},
        // 90 degrees about z, row vectors: x axis goes to y.
        {"rotate z", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {-r, r, 0}},
    };
    constexpr float kEps = 1e-5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = MustLoad(Text("Frame { " + Matrix(c.matrix) + Tri("t", normals) + " }"));
        ASSERT_EQ(m.normals.size(), 9u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.normals[k], c.expect[k], kEps);
    }
}

TEST(XFileMesh, SeveralMeshesMergeInFileOrder) {
    const std::string file = Text(
        "Mesh first { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,1;;\n"
        "  MeshTextureCoords { 3; 0.5;0.5;, 1;0;, 0;1;; }\n"
        "  MeshMaterialList { 2; 2; 1,0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; }\n"
        "                                 Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; } } }\n"
        "Frame f { Mesh second { 3; 5;0;0;, 6;0;0;, 5;1;0;; 1; 3;0,1,2;;\n"
        "  MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; }\n"
        "  MeshVertexColors { 1; 2; 1;0;0;1;;; } } }\n" +
        Tri("third", "MeshMaterialList { 1; 1; 0;; Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; } }"));
    const Mesh m = MustLoad(file);
    ASSERT_EQ(m.VertexCount(), 9u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{1, 0, 2, 3}));
    ASSERT_EQ(m.materials.size(), 4u);
    EXPECT_EQ(m.materials[1].diffuse[1], 1.0f);
    EXPECT_EQ(m.materials[2].diffuse[0], 0.5f);  // the default of a mesh without a list
    EXPECT_EQ(m.materials[2].diffuse[3], 1.0f);
    EXPECT_EQ(m.materials[3].diffuse[2], 1.0f);
    // Parts only some meshes have are zero (normals, texcoords) or white (colours).
    EXPECT_EQ(m.normals, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                             1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.texcoords,
              (std::vector<float>{0.5f, 0.5f, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.colors,
              (std::vector<uint32_t>{~0u, ~0u, ~0u, ~0u, ~0u, 0xFFFF0000u, ~0u, ~0u, ~0u}));
}

TEST(XFileMesh, PolygonsFanFromTheirFirstCorner) {
    // A pentagon, a two-corner face (no triangle, but it keeps its material slot) and
    // a triangle; winding as in the file.
    const Mesh m = MustLoad(Text(
        "Mesh { 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;; 3; 5;0,1,2,3,4;, 2;0,1;, 3;4,3,2;;\n"
        " MeshMaterialList { 3; 3; 0,1,2;; Material {1;1;1;1;;0;0;0;0;;0;0;0;;} "
        "Material {1;1;1;1;;0;0;0;0;;0;0;0;;} Material {1;1;1;1;;0;0;0;0;;0;0;0;;} } }"));
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 4, 3, 2}));
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 0, 2}));
}

TEST(XFileMesh, NormalSplitsKeepFileVerticesFirst) {
    // Vertex 0 is used with normals 0 and 1, vertex 2 with 1 and 0: two copies are
    // appended in order of first use; a repeat of a pair reuses its copy.
    const Mesh m =
        MustLoad(Text("Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 3; 3;0,1,2;, 3;0,2,3;, 3;2,0,1;;\n"
                      " MeshNormals { 2; 0;0;1;, 0;0;-1;; 3; 3;0,0,0;, 3;1,1,1;, 3;1,1,0;; }\n"
                      " MeshTextureCoords { 4; 0;0;, 1;0;, 0;1;, 1;1;; } }"));
    ASSERT_EQ(m.VertexCount(), 6u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 4, 5, 3, 5, 4, 1}));
    EXPECT_EQ(Positions(m, 4, 2), (std::vector<float>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(m.normals[3 * 3 + 2], -1.0f);  // vertex 3 first used with normal 1
    EXPECT_EQ(m.normals[3 * 4 + 2], -1.0f);
    EXPECT_EQ(m.texcoords[2 * 5 + 1], 1.0f);  // the copy of vertex 2 keeps its uv
}

TEST(XFileMesh, MaterialListRules) {
    const std::string mat = "Material {1;1;1;1;;0;0;0;0;;0;0;0;;}";
    const std::string quads = "4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 3; 3;0,1,2;, 3;0,2,3;, 3;1,2,3;;";
    const struct {
        const char* name;
        std::string list;
        size_t materials;
        std::vector<uint32_t> attributes;
    } cases[] = {
        {"short index list repeats the last",
         "MeshMaterialList { 2; 2; 0,1;; " + mat + mat + " }",
         2,
         {0, 1, 1}},
        {"one index for all", "MeshMaterialList { 2; 1; 1;; " + mat + mat + " }", 2, {1, 1, 1}},
        {"no indexes", "MeshMaterialList { 1; 0;; " + mat + " }", 1, {0, 0, 0}},
        {"extra materials dropped",
         "MeshMaterialList { 1; 3; 0,0,0;; " + mat + mat + mat + " }",
         1,
         {0, 0, 0}},
        {"extra indexes ignored",
         "MeshMaterialList { 1; 5; 0,0,0,7,9;; " + mat + " }",
         1,
         {0, 0, 0}},
        {"zero materials: no subset", "MeshMaterialList { 0; 3; 5,5,5;; }", 0, {0, 0, 0}},
        {"no list: grey default", "", 1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = MustLoad(Text("Mesh { " + quads + c.list + " }"));
        EXPECT_EQ(m.materials.size(), c.materials);
        EXPECT_EQ(m.attributes, c.attributes);
    }
    // With other meshes around, a mesh of zero materials still lands in no subset.
    const Mesh m = MustLoad(Text("Mesh { " + quads + "MeshMaterialList { 0; 0;; } }" + Tri("t")));
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{1, 1, 1, 0}));
}

TEST(XFileMesh, References) {
    const std::string red =
        "Material Red { <11111111-2222-3333-4444-555555555555> 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }\n";
    const struct {
        const char* name;
        std::string body;
        Error expect;
        float red;
        size_t vertices;
    } cases[] = {
        {"by name", red + Tri("t", "MeshMaterialList { 1; 1; 0;; {Red} }"), Error::Ok, 1, 3},
        {"by GUID",
         red +
             Tri("t", "MeshMaterialList { 1; 1; 0;; { <11111111-2222-3333-4444-555555555555> } }"),
         Error::Ok, 1, 3},
        {"name and GUID",
         red + Tri("t",
                   "MeshMaterialList { 1; 1; 0;; { Red <11111111-2222-3333-4444-555555555555> } }"),
         Error::Ok, 1, 3},
        {"inline in an earlier mesh",
         Tri("a", "MeshMaterialList { 1; 1; 0;; Material Red {1;0;0;1;;5;0;0;0;;0;0;0;;} }") +
             Tri("b", "MeshMaterialList { 1; 1; 0;; {Red} }"),
         Error::Ok, 1, 6},
        {"mesh instanced in a frame",
         Tri("shared") + "Frame { " + Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1}) +
             "{ shared } }",
         Error::Ok, 0.5f, 6},
        {"dangling material", Tri("t", "MeshMaterialList { 1; 1; 0;; {Nowhere} }"),
         Error::InvalidData, 0, 0},
        {"dangling in a frame ignored", "Frame { {Nowhere} " + Tri("t") + "}", Error::Ok, 0.5f, 3},
        {"frame inside itself", "Frame A { {A} " + Tri("t") + "}", Error::ParseError, 0, 0},
        {"frame inside its child", "Frame A { Frame B { {A} } }" + Tri("t"), Error::ParseError, 0,
         0},
        {"reference to a later object", Tri("t", "MeshMaterialList { 1; 1; 0;; {Red} }") + red,
         Error::InvalidData, 0, 0},
        // Exporters give a material, a frame and a mesh one name: the list means the material.
        {"material, frame and mesh of one name",
         "Material x3dc_1 {1;0;0;1;;5;0;0;0;;0;0;0;;}\nFrame x3dc_1 { " +
             Tri("x3dc_1", "MeshMaterialList { 1; 1; 0;; {x3dc_1} }") + "}",
         Error::Ok, 1, 3},
        {"frame of that name first",
         "Frame Red { }\n" + red + Tri("Red", "MeshMaterialList { 1; 1; 0;; {Red} }"), Error::Ok, 1,
         3},
        {"first material of a name wins",
         red + "Material Red {0.25;0;0;1;;5;0;0;0;;0;0;0;;}\n" +
             Tri("t", "MeshMaterialList { 1; 1; 0;; {Red} }"),
         Error::Ok, 1, 3},
        {"nothing of that name fits",
         "Frame Red { }\n" + Tri("t", "MeshMaterialList { 1; 1; 0;; {Red} }"), Error::InvalidData,
         0, 0},
        {"frame takes the mesh, not the material", red + Tri("Red") + "Frame { {Red} }", Error::Ok,
         0.5f, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        ASSERT_EQ(xtest::Load(Text(c.body), &m, &why), c.expect) << why;
        if (c.expect != Error::Ok) continue;
        EXPECT_EQ(m.VertexCount(), c.vertices);
        EXPECT_EQ(m.materials[0].diffuse[0], c.red);
    }
    // The instance carries its frame's transform; the top-level original does not.
    const Mesh m =
        MustLoad(Text(Tri("shared") + "Frame { " +
                      Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1}) + "{ shared } }"));
    EXPECT_EQ(Positions(m, 3, 1), (std::vector<float>{0, 0, 3}));
}

TEST(XFileMesh, StrayTopLevelBraceIsSkippedWithAWarning) {
    const struct {
        const char* name;
        std::string body;
        size_t warnings;
    } cases[] = {
        {"between objects", Tri("a") + "}\n" + Tri("b"), 1},
        {"at the end", Tri("a") + Tri("b") + "}\n", 1},
        {"two of them", "}\n" + Tri("a") + Tri("b") + "}", 2},
        {"none", Tri("a") + Tri("b"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = MustLoad(Text(c.body));
        EXPECT_EQ(m.VertexCount(), 6u);
        ASSERT_EQ(m.warnings.size(), c.warnings);
        for (const std::string& w : m.warnings)
            EXPECT_NE(w.find("stray '}'"), std::string::npos) << w;
    }
    // Binary files take the same rule.
    const std::string bin = xtest::Header("bin ") + xtest::Bin()
                                                        .Name("Mesh")
                                                        .Open()
                                                        .Ints({3})
                                                        .Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})
                                                        .Ints({1, 3, 0, 1, 2})
                                                        .Close()
                                                        .Close()
                                                        .str();
    EXPECT_EQ(MustLoad(bin).warnings.size(), 1u);
    // Inside an object the brace closes it early and the object is short: still an error.
    Mesh m;
    EXPECT_EQ(xtest::Load(Text("Frame { Mesh { 3; 0;0;0;, 1;0;0;; } } }"), &m), Error::ParseError);
}

TEST(XFileMesh, OutlineOfFramesMeshesAndSkippedObjects) {
    const Mesh m = MustLoad(
        Text("Header { 1; 0; 1; }\n" + Tri("top") + "Frame Root { Frame Arm { " +
             Tri("arm", "SkinWeights { \"b\"; 0; ; ; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }") + "} " +
             Tri("") +
             "}\nFrame Other { {top} }\n"
             "AnimationSet { Animation { {Arm} } }\nAnimationSet { }\n"));
    const struct {
        const char* name;
        bool frame;
        int32_t parent;
    } want[] = {
        {"top", false, -1}, {"Root", true, -1},  {"Arm", true, 1},  {"arm", false, 2},
        {"", false, 1},     {"Other", true, -1}, {"top", false, 5},
    };
    ASSERT_EQ(m.nodes.size(), std::size(want));
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.nodes[i].name, want[i].name);
        EXPECT_EQ(m.nodes[i].frame, want[i].frame);
        EXPECT_EQ(m.nodes[i].parent, want[i].parent);
    }
    using Count = std::pair<std::string, uint32_t>;
    EXPECT_EQ(m.skipped,
              (std::vector<Count>{{"Header", 1}, {"SkinWeights", 1}, {"AnimationSet", 2}}));
}

TEST(XFileMesh, TextureFilenames) {
    const std::string base = "Material {1;1;1;1;;0;0;0;0;;0;0;0;; ";
    const struct {
        const char* name;
        std::string children;
        bool has;
        const char* file;
    } cases[] = {
        {"plain", "TextureFilename { \"a.bmp\"; }", true, "a.bmp"},
        {"capital N", "TextureFileName { \"b.bmp\"; }", true, "b.bmp"},
        {"named object", "TextureFilename Diffuse { \"c d.tga\"; }", true, "c d.tga"},
        {"first of two wins", "TextureFilename { \"1.bmp\"; } TextureFilename { \"2.bmp\"; }", true,
         "1.bmp"},
        {"backslashes kept", "TextureFilename { \"C:\\\\x\\\\e.png\"; }", true, "C:\\\\x\\\\e.png"},
        {"other children skipped", "EffectInstance { \"fx\"; } TextureFilename { \"f.png\"; }",
         true, "f.png"},
        {"none", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m =
            MustLoad(Text(Tri("t", "MeshMaterialList { 1; 1; 0;; " + base + c.children + " } }")));
        ASSERT_EQ(m.materials.size(), 1u);
        EXPECT_EQ(m.materials[0].hasTexture, c.has);
        EXPECT_EQ(m.materials[0].textureName, c.file);
    }
}

TEST(XFileMesh, VertexColours) {
    const Mesh m = MustLoad(Text(Tri("t",
                                     "MeshVertexColors { 2; 0; 1;0.5;0;1;;, 2; 2;-1;0.25;0.5;;; }"
                                     "MeshNormals { 2; 0;0;1;, 0;0;-1;; 1; 3;1,0,1;; }")));
    // Clamped to [0, 1], rounded; vertex 1 is unnamed and stays white; vertex 0 and 2
    // share normal 1 and are the file's own.
    EXPECT_EQ(m.colors, (std::vector<uint32_t>{0xFFFF8000u, 0xFFFFFFFFu, 0x80FF0040u}));
}

// DWORDs holding the bits of the given floats, comma separated, ending ";".
std::string Words(const std::vector<float>& f) {
    std::string s;
    for (size_t i = 0; i < f.size(); ++i)
        s += std::to_string(std::bit_cast<uint32_t>(f[i])) + (i + 1 < f.size() ? "," : ";");
    return s;
}

// DeclData and FVFData supply per-vertex normals and texture coordinates to a mesh that
// has no MeshNormals / MeshTextureCoords. The mesh has four vertices, the last unused.
TEST(XFileMesh, NormalsAndTexcoordsFromVertexData) {
    const std::string quad = "Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,2;; ";
    const std::vector<float> normals = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, -1};
    const std::vector<float> uvs = {0, 0, 1, 0, 0, 1, 0.5f, 0.25f};
    // Records: tangent (ignored), normal, uv, as DeclData writes them.
    std::vector<float> tnu;
    for (int v = 0; v < 4; ++v) {
        tnu.insert(tnu.end(), {9, 9, 9});
        tnu.insert(tnu.end(), normals.begin() + 3 * v, normals.begin() + 3 * v + 3);
        tnu.insert(tnu.end(), uvs.begin() + 2 * v, uvs.begin() + 2 * v + 2);
    }
    // Records of FVF NORMAL | DIFFUSE | TEX1: normal, colour, uv.
    std::vector<float> ncu;
    for (int v = 0; v < 4; ++v) {
        ncu.insert(ncu.end(), normals.begin() + 3 * v, normals.begin() + 3 * v + 3);
        ncu.push_back(std::bit_cast<float>(0xFF00FF00u));
        ncu.insert(ncu.end(), uvs.begin() + 2 * v, uvs.begin() + 2 * v + 2);
    }
    const std::string decl = "DeclData { 3; 2;0;6;0;, 2;0;3;0;, 1;0;5;0;; 32; " + Words(tnu) + " }";
    const std::string fvf = "FVFData { 336; 24; " + Words(ncu) + " }";
    const std::string fileNormals = "MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; }";
    const std::string fileUvs = "MeshTextureCoords { 4; 7;7;, 7;7;, 7;7;, 7;7;; }";
    std::vector<float> nanRecords = tnu;
    nanRecords[4] = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::string children;
        Error expect;
        bool declNormals, declUvs;  // taken from the block, else from the file's own objects
    } cases[] = {
        {"DeclData", decl, Error::Ok, true, true},
        {"FVFData", fvf, Error::Ok, true, true},
        {"MeshNormals wins, before or after", fileNormals + decl, Error::Ok, false, true},
        {"MeshNormals wins after", decl + fileNormals, Error::Ok, false, true},
        {"MeshTextureCoords wins", decl + fileUvs, Error::Ok, true, false},
        {"the first block counts", decl + "FVFData { 272; 4; 0,0,0,0; }", Error::Ok, true, true},
        {"short data", "DeclData { 1; 1;0;5;0;; 6; 0,0,0,0,0,0; }", Error::InvalidData, false,
         false},
        {"short FVF data", "FVFData { 256; 2; 0, 0; }", Error::InvalidData, false, false},
        {"unknown type before the normal",
         "DeclData { 2; 18;0;6;0;, 2;0;3;0;; 12; 0,0,0,0,0,0,0,0,0,0,0,0; }", Error::InvalidData,
         false, false},
        {"unknown position bits", "FVFData { 16404; 12; 0,0,0,0,0,0,0,0,0,0,0,0; }",
         Error::InvalidData, false, false},
        {"non-finite float",
         "DeclData { 3; 2;0;6;0;, 2;0;3;0;, 1;0;5;0;; 32; " + Words(nanRecords) + " }",
         Error::InvalidData, false, false},
        // Parts the loader does not take leave the block unchecked.
        {"the file's own parts: block unchecked",
         fileNormals + fileUvs + "DeclData { 1; 2;0;3;0;; 1; 0; }", Error::Ok, false, false},
        {"three-float texture set, tangents, index 1",
         "DeclData { 3; 2;0;5;0;, 2;0;6;0;, 1;0;5;1;; 1; 0; } "
         "FVFData { 65792; 1; 0; }",
         Error::Ok, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        ASSERT_EQ(xtest::Load(Text(quad + c.children + " }"), &m, &why), c.expect) << why;
        if (c.expect != Error::Ok) continue;
        ASSERT_EQ(m.VertexCount(), 4u);  // per-vertex parts split nothing
        if (c.declNormals) {
            EXPECT_EQ(m.normals, normals);  // the unused vertex has its normal too
        } else if (!m.normals.empty()) {
            EXPECT_EQ(m.normals[2], -1.0f);
        }
        if (c.declUvs) {
            EXPECT_EQ(m.texcoords, uvs);
        } else if (!m.texcoords.empty()) {
            EXPECT_EQ(m.texcoords[0], 7.0f);
        }
        EXPECT_TRUE(m.colors.empty());
    }
    // The same in binary, the data split over two integer lists.
    xtest::Bin b;
    b.Name("Mesh")
        .Open()
        .Ints({4})
        .Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0})
        .Ints({1, 3, 0, 1, 2});
    std::vector<uint32_t> words = {336, 24};
    for (float f : ncu) words.push_back(std::bit_cast<uint32_t>(f));
    b.Name("FVFData")
        .Open()
        .Ints(std::vector<uint32_t>(words.begin(), words.begin() + 9))
        .Ints(std::vector<uint32_t>(words.begin() + 9, words.end()))
        .Close()
        .Close();
    const Mesh m = MustLoad(xtest::Header("bin ") + b.str());
    EXPECT_EQ(m.normals, normals);
    EXPECT_EQ(m.texcoords, uvs);
}

// Spellings exporters produce, each giving the same triangle (0,0,0) (1,0,0) (0,1,0).
TEST(XFileMesh, LenientTextSyntax) {
    const char* kGuid = "<3D82AB44-62DA-11CF-AB39-0020AF71E433>";
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"no whitespace", "Mesh{3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}"},
        {"CRLF",
         "Mesh m {\r\n 3;\r\n 0;0;0;,\r\n 1;0;0;,\r\n 0;1;0;;\r\n 1;\r\n 3;0,1,2;;\r\n}\r\n"},
        {"semicolons between items", "Mesh { 3; 0;0;0;; 1;0;0;; 0;1;0;; 1; 3;0;1;2;;; }"},
        {"separator runs", "Mesh { 3;;; 0;0;0;;;, 1,0,0,,, 0;1;0;;;; 1;; 3;0,1,2;;;;;; }"},
        {"no separators", "Mesh { 3 0 0 0 1 0 0 0 1 0 1 3 0 1 2 }"},
        {"comments",
         "# hash\nMesh // slashes\n{ 3; 0;0;0;, # x\n 1;0;0;, // y\n 0;1;0;; 1; 3;0,1,2;; } // "
         "end"},
        {"odd names", "Mesh my-mesh.001/a { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
        {"name with digits first",
         "Frame 3ds_frame { Mesh 01 { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }"},
        {"GUID on the object",
         std::string("Mesh { ") + kGuid + " 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
        {"number spellings",
         "Mesh { 3; 0.;-0.0;+0;, 1e0;.0;-.0;, 0e-50;1.000000e+000;0;; 1; 3;0,1,2;; }"},
        {"case of object names", "mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
        {"templates",
         std::string("template Vector { ") + kGuid +
             " FLOAT x; FLOAT y; FLOAT z; }\n"
             "Template Mesh { " +
             kGuid +
             " DWORD nVertices; array Vector vertices[nVertices]; [...] }\n"
             "TEMPLATE Odd { " +
             kGuid +
             " array DWORD a[2][3]; [Material <3D82AB4D-62DA-11CF-AB39-0020AF71E433>, Frame] }\n"
             "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
        {"skipped objects",
         "Header { 1; 0; 1; }\nCustomThing x { \"a } # // {\"; 3; Nested { { ref } } }\n"
         "AnimationSet { Animation { {Frame1} AnimationKey { 0; 1; 0; 4; 1,0,0,0;;; } } }\n"
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; VertexDuplicationIndices { 3; 3; 0, 1, 2; "
         "}"
         " XSkinMeshHeader { 1; 1; 1; } SkinWeights { \"bone\"; 1; 0; 1.0; "
         "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }"
         " DeclData { 1; 2;0;5;0;; 6; 0,0,0,0,0,0; } FVFData { 64; 0; } }"},
        {"NUL padding at the end",
         std::string("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }") + std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = MustLoad(Text(c.body));
        EXPECT_EQ(m.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
        EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
    }
}

TEST(XFileMesh, NonFiniteAndMalformedNumbersRejected) {
    const char* kBad[] = {"1.#QNAN0", "-1.#IND00", "1.#INF00", "1e39", "-1e39", "inf",
                          "nan",      "1.5f",      "0x10",     "1..2", "--1",   "."};
    for (const char* bad : kBad) {
        SCOPED_TRACE(bad);
        Mesh m;
        EXPECT_EQ(xtest::Load(Text(std::string("Mesh { 3; ") + bad +
                                   ";0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"),
                              &m),
                  Error::ParseError);
    }
}

TEST(XFileMesh, BinaryTokenForms) {
    // Strings ended by a comma or counted with a NUL, lists cut inside a vector, single
    // INTEGER tokens, empty lists and stray separators: all one triangle.
    xtest::Bin b;
    b.Tok(31)
        .Name("Odd")
        .Open()
        .Guid(xtest::kVectorGuid)
        .Tok(52)
        .Tok(41)
        .Name("a")
        .Tok(14)
        .Int(2)
        .Tok(15)
        .Tok(20)
        .Tok(14)
        .Tok(18)
        .Tok(18)
        .Tok(18)
        .Tok(15)
        .Close();
    b.Name("Material")
        .Name("M")
        .Open()
        .Floats({1, 1, 1, 1, 0})
        .Floats({})
        .Floats({0, 0, 0, 0, 0, 0});
    b.Name("TextureFilename").Open().Str(std::string("t.bmp\0", 6), 19).Close();
    b.Name("TextureFilename").Open().Str("u.bmp").Tok(0).Close().Close();  // DWORD terminator
    b.Name("Mesh")
        .Open()
        .Int(3)
        .Floats({0, 0, 0, 1})
        .Floats({0, 0, 0, 1, 0})
        .Tok(20)
        .Int(1)
        .Ints({3, 0})
        .Ints({})
        .Int(1)
        .Tok(19)
        .Ints({2});
    b.Name("MeshMaterialList").Open().Ints({1, 1, 0}).Open().Name("M").Close().Close().Close();
    const Mesh m = MustLoad(xtest::Header("bin ") + b.str());
    EXPECT_EQ(m.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_EQ(m.materials[0].textureName, "t.bmp");
}

}  // namespace
