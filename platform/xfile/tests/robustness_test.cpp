// Hostile input: malformed files with the code each must give, every prefix of valid
// files, counts with no data behind them, deep nesting, reference loops and blow-ups.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "cube.h"
#include "xwriter.h"

namespace {

using xfile::Error;
using xfile::Mesh;

// Joins the header and body with a newline, so the cases below spell out object text only. The
// binary cases build their files with xtest::Bin instead.
std::string Text(const std::string& body) { return xtest::Header("txt ") + "\n" + body; }
// Opens a mesh body with three vertices, so valid corner indexes are 0 to 2. It stops right before
// the face count: appending "1; 3;0,1,2;;" completes one triangle, and each case breaks something
// from there.
const std::string kVerts = "3; 0;0;0;, 1;0;0;, 0;1;0;; ";

// Most rows start from the valid triangle and spoil one thing, so the expected code can be tied to
// that fault. Separators are loose in "empty faces last": its numbers read as 3 vertices (0,0,0),
// (2,0,0), (0,0,0), then 2 faces of 0 corners each, and that must load.
TEST(XFileRobustness, MalformedText) {
    const struct {
        const char* name;
        std::string body;
        // In this table ParseError goes with text that does not fit the grammar or the expected
        // value type, InvalidData with values that read fine but contradict each other or are not
        // finite, and NoData with input that yields no mesh.
        Error expect;
    } cases[] = {
        {"unterminated object", "Mesh { " + kVerts + "1; 3;0,1,2;;", Error::ParseError},
        {"only a stray brace", "}", Error::NoData},
        {"value at top level", "3;", Error::ParseError},
        {"too few vertices", "Mesh { 3; 0;0;0;, 1;0;0;; }", Error::ParseError},
        {"float count", "Mesh { 3.0; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }", Error::ParseError},
        {"negative count", "Mesh { -3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }", Error::ParseError},
        {"count above 32 bits", "Mesh { 4294967296; }", Error::ParseError},
        {"extra value after members", "Mesh { " + kVerts + "1; 3;0,1,2;; 7; }", Error::ParseError},
        {"vertex index out of range", "Mesh { " + kVerts + "1; 3;0,1,3;; }", Error::InvalidData},
        {"normal index out of range",
         "Mesh { " + kVerts + "1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }",
         Error::InvalidData},
        {"normal face count", "Mesh { " + kVerts + "1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 0; } }",
         Error::InvalidData},
        {"normal face size",
         "Mesh { " + kVerts + "1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } }",
         Error::InvalidData},
        {"texcoord count",
         "Mesh { " + kVerts + "1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }",
         Error::InvalidData},
        {"colour index",
         "Mesh { " + kVerts + "1; 3;0,1,2;; MeshVertexColors { 1; 3; 1;1;1;1;;; } }",
         Error::InvalidData},
        {"material index",
         "Mesh { " + kVerts +
             "1; 3;0,1,2;; MeshMaterialList { 1; 1; 1;; "
             "Material {1;1;1;1;;0;0;0;0;;0;0;0;;} } }",
         Error::InvalidData},
        {"missing material",
         "Mesh { " + kVerts +
             "1; 3;0,1,2;; MeshMaterialList { 2; 1; 0;; "
             "Material {1;1;1;1;;0;0;0;0;;0;0;0;;} } }",
         Error::InvalidData},
        {"short material",
         "Mesh { " + kVerts + "1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; Material {1;1;1;1;;} } }",
         Error::ParseError},
        {"texture without string",
         "Mesh { " + kVerts +
             "1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; "
             "Material {1;1;1;1;;0;0;0;0;;0;0;0;; TextureFilename { } } } }",
         Error::ParseError},
        {"unterminated string",
         "Mesh { " + kVerts +
             "1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; "
             "Material {1;1;1;1;;0;0;0;0;;0;0;0;; TextureFilename { \"a.bmp; } } } }",
         Error::ParseError},
        {"bad GUID", "Mesh { <3D82AB44-62DA-11CF-AB39> " + kVerts + "1; 3;0,1,2;; }",
         Error::ParseError},
        {"empty reference", "Frame { { } }", Error::ParseError},
        {"braces in a template", "template T { <3D82AB44-62DA-11CF-AB39-0020AF71E433> { } }",
         Error::ParseError},
        {"template without name", "template { }", Error::ParseError},
        {"non-finite after transform",
         "Frame { FrameTransformMatrix { 3e38,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } Mesh { "
         "3; 2;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }",
         Error::InvalidData},
        // Regression (fuzz): faces of zero corners at the end of the corner list.
        {"empty faces last", "Frame { Mesh m { 3;; 0;0;0;, 2;0;0; 0;0;0;, 2;0;0;} }", Error::Ok},
        {"animation only",
         "AnimationSet { Animation { {A} AnimationKey { 0; 1; 0; 4; 1,0,0,0;;; } } }",
         Error::NoData},
    };
    for (const auto& c : cases) {
        // The checks below are shared by all rows, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        EXPECT_EQ(xtest::Load(Text(c.body), &m, &why), c.expect) << why;
        if (c.expect != Error::Ok) {
            // Many rows fail after their vertices have been read, for example on corner index 3
            // with three vertices. A failed load must not leave those partial results in the
            // caller's mesh.
            EXPECT_EQ(m.VertexCount(), 0u);
        }
    }
}

TEST(XFileRobustness, MalformedBinary) {
    // Starts a binary file with an opened Mesh and lets tail write what follows. The object is
    // never closed here, so a tail must fail for its own reason before the end of the data
    // matters. The parameter is generic because every lambda passed in has its own type.
    auto mesh = [](auto&& tail) {
        xtest::Bin b;
        b.Name("Mesh").Open();
        tail(b);
        return xtest::Header("bin ") + b.str();
    };
    const struct {
        const char* name;
        std::string file;
        // BadFile is expected where a length or value runs past the end of the file, ParseError
        // where the bytes are all there but the token is wrong. A list that announces 1000 entries
        // and holds one is the first kind; an integer list in place of floats is the second.
        Error expect;
    } cases[] = {
        {"unknown token", mesh([](xtest::Bin& b) { b.Tok(99); }), Error::ParseError},
        {"floats for a count", mesh([](xtest::Bin& b) { b.Floats({3}); }), Error::ParseError},
        {"integers for floats", mesh([](xtest::Bin& b) {
             // The leading 3 is a good vertex count; the nine zeros after it stand where the
             // coordinates of three vertices must be floats.
             b.Ints({3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }),
         Error::ParseError},
        {"list longer than file", mesh([](xtest::Bin& b) { b.Tok(6).U32(1000).U32(3); }),
         Error::BadFile},
        {"float list longer than file",
         mesh([](xtest::Bin& b) { b.Int(1).Tok(7).U32(0x40000000).U32(0); }), Error::BadFile},
        {"name longer than file",
         xtest::Header("bin ") + xtest::Bin().Tok(1).U32(0xFFFFFFF0u).str(), Error::BadFile},
        {"empty name", xtest::Header("bin ") + xtest::Bin().Name("").Open().Close().str(),
         Error::ParseError},
        {"truncated integer", mesh([](xtest::Bin& b) { b.Tok(3).Put("\1", 1); }), Error::BadFile},
        {"truncated GUID", mesh([](xtest::Bin& b) { b.Tok(5).U32(1); }), Error::BadFile},
        {"truncated skipped object",
         xtest::Header("bin ") + xtest::Bin().Name("Junk").Open().Tok(7).U32(5).str(),
         Error::BadFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        EXPECT_EQ(xtest::Load(c.file, &m, &why), c.expect) << why;
    }
    // A NaN or infinity among binary floats, or a double beyond the float range.
    for (double bad : {std::nan(""), 1e300}) {
        SCOPED_TRACE(bad);
        // Eight-byte floats are needed to store 1e300 as a finite number, since a float ends near
        // 3.4e38. The "0064" passed to Header below has to agree with this width.
        xtest::Bin b(8);
        // The bad value is the x of the second vertex. The rest is a complete triangle, one face
        // with corners 0, 1, 2, so nothing else can cause the error.
        b.Name("Mesh")
            .Open()
            .Int(3)
            .Floats({0, 0, 0, bad, 0, 0, 0, 1, 0})
            .Ints({1, 3, 0, 1, 2})
            .Close();
        Mesh m;
        EXPECT_EQ(xtest::Load(xtest::Header("bin ", "0064") + b.str(), &m), Error::InvalidData);
    }
}

// Each prefix is copied into a buffer of exactly its size, so reading one byte past it
// is caught by ASan. A text prefix loads only once it holds the last closing brace.
TEST(XFileRobustness, EveryPrefixFailsCleanly) {
    for (const char* format : {"txt ", "bin ", "bzip", "tzip"}) {
        SCOPED_TRACE(format);
        const std::string file = xtest::CubeFile(format);
        const bool text = std::string(format) == "txt ";
        // The last brace at index i is included once the prefix has i + 1 bytes; whatever follows
        // it is not needed. For the other formats this is the full size, which n never reaches, so
        // each of their prefixes must fail.
        const size_t complete = text ? file.rfind('}') + 1 : file.size();
        for (size_t n = 0; n < file.size(); ++n) {
            Mesh m;
            const Error e = xtest::Load(std::string_view(file).substr(0, n), &m);
            if (n >= complete) {
                EXPECT_EQ(e, Error::Ok) << n;
            } else {
                // An assert rather than an expect, so the first prefix that wrongly loads ends the
                // test instead of repeating the failure for thousands of lengths.
                ASSERT_NE(e, Error::Ok) << n;
                EXPECT_EQ(m.VertexCount(), 0u);
            }
        }
    }
}

TEST(XFileRobustness, HugeCountsAllocateNothingUpFront) {
    // The largest 32-bit value, 2^32 - 1. One more is rejected as a number in MalformedText, so
    // this count gets through and the load has to fail on the data that is not there.
    const std::string big = "4294967295";
    const struct {
        const char* name;
        // Contents may include zero bytes, which is why the compressed row gives its length of 12
        // explicitly; otherwise the string would end at the first zero.
        std::string file;
    } cases[] = {
        {"vertices", Text("Mesh { " + big + "; 0;0;0;; }")},
        {"faces", Text("Mesh { " + kVerts + big + "; 3;0,1,2;; }")},
        {"corners", Text("Mesh { " + kVerts + "1; " + big + "; 0,1,2;; }")},
        {"normals",
         Text("Mesh { " + kVerts + "1; 3;0,1,2;; MeshNormals { " + big + "; 0;0;1;; } }")},
        {"texcoords",
         Text("Mesh { " + kVerts + "1; 3;0,1,2;; MeshTextureCoords { " + big + "; 0;0;; } }")},
        {"colours", Text("Mesh { " + kVerts + "1; 3;0,1,2;; MeshVertexColors { " + big +
                         "; 0;1;1;1;1;;; } }")},
        {"face indexes",
         Text("Mesh { " + kVerts + "1; 3;0,1,2;; MeshMaterialList { 1; " + big + "; 0;; } }")},
        {"materials",
         Text("Mesh { " + kVerts + "1; 3;0,1,2;; MeshMaterialList { " + big + "; 1; 0;; } }")},
        {"binary vertices",
         xtest::Header("bin ") +
             xtest::Bin().Name("Mesh").Open().Int(0xFFFFFFFFu).Floats({0, 0, 0}).str()},
        {"binary list", xtest::Header("bin ") +
                            xtest::Bin().Name("Mesh").Open().Tok(6).U32(0xFFFFFFFFu).U32(1).str()},
        {"compressed size", xtest::Header("bzip") + std::string("\xff\xff\xff\xff\x00\x80\x08\x00"
                                                                "CK\x03\x00",
                                                                12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        const Error e = xtest::Load(c.file, &m, &why);
        // Which code comes back depends on where the data runs out, so three are accepted.
        // OutOfMemory is not among them: a loader that sized its storage from the count and gave
        // up that way would fail here.
        EXPECT_TRUE(e == Error::ParseError || e == Error::BadFile || e == Error::InvalidData)
            << xfile::ErrorName(e) << " " << why;
    }
}

TEST(XFileRobustness, LimitsAreEnforced) {
    // Four vertices and one four-corner face, which becomes two triangles.
    const std::string quad = Text("Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 1; 4;0,1,2,3;; }");
    const struct {
        const char* name;
        // The values are positional: the second caps vertices, the third triangles and the fourth
        // nesting depth. The "exact" row sets them to 4, 2 and 1, just what the quad uses, which
        // proves the limits are inclusive.
        xfile::Limits limits;
        Error expect;
    } cases[] = {
        {"vertices", {size_t(1) << 31, 3, 100, 128}, Error::OutOfMemory},
        {"triangles", {size_t(1) << 31, 100, 1, 128}, Error::OutOfMemory},
        {"exact", {size_t(1) << 31, 4, 2, 1}, Error::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        EXPECT_EQ(xtest::Load(quad, &m, nullptr, c.limits), c.expect);
    }
    // Splits count against the vertex limit too.
    Mesh m;
    // Both faces share three positions but use different normals, so each position needs two
    // vertices. That makes 6, over the limit of 5, although the 3 vertices in the file would fit.
    EXPECT_EQ(xtest::Load(Text("Mesh { " + kVerts +
                               "2; 3;0,1,2;, 3;0,2,1;; MeshNormals { 2; 0;0;1;, 0;0;-1;; "
                               "2; 3;0,0,0;, 3;1,1,1;; } }"),
                          &m, nullptr, xfile::Limits{size_t(1) << 31, 5, 100, 128}),
              Error::OutOfMemory);
}

// Covers known objects, unknown ones that are skipped, and the binary form, since each could
// recurse once per level and exhaust the stack at 100000 levels.
TEST(XFileRobustness, DeepNesting) {
    std::string frames, junk;
    xtest::Bin bin;
    for (int i = 0; i < 100000; ++i) {
        frames += "Frame {";
        junk += "Junk {";
        bin.Name("Frame").Open();
    }
    for (const std::string& file : {Text(frames), Text(junk), xtest::Header("bin ") + bin.str()}) {
        Mesh m;
        std::string why;
        EXPECT_EQ(xtest::Load(file, &m, &why), Error::ParseError) << why;
    }
    // Right at the limit is fine: 127 frames around a mesh make 128 levels.
    std::string ok;
    for (int i = 0; i < 127; ++i) ok += "Frame {";
    ok += "Mesh { " + kVerts + "1; 3;0,1,2;; }" + std::string(127, '}');
    Mesh m;
    EXPECT_EQ(xtest::Load(Text(ok), &m), Error::Ok);
    // One more balanced frame makes 129 levels. Depth is the only difference from the file that
    // just loaded, so this pins the default limit from both sides.
    EXPECT_EQ(xtest::Load(Text("Frame {" + ok + "}"), &m), Error::ParseError);
}

TEST(XFileRobustness, ReferencesCannotBlowUp) {
    // F1 holds F0 twice, F2 holds F1 twice...: 2^60 frames if expanded naively.
    std::string body = "Frame F0 { Frame { } }\n";
    for (int i = 1; i <= 60; ++i) {
        const std::string prev = "{F" + std::to_string(i - 1) + "}";
        body += "Frame F" + std::to_string(i) + " { " + prev + " " + prev + " }\n";
    }
    // The unnamed frame sets off the expansion through F60. Followed all the way it nests only 63
    // deep, below the 128 allowed, so the depth limit alone cannot stop it; the total work must be
    // bounded too. The valid mesh after it rules out failing merely for lack of geometry.
    body += "Frame { {F60} }\nMesh { " + kVerts + "1; 3;0,1,2;; }";
    const auto start = std::chrono::steady_clock::now();
    Mesh m;
    std::string why;
    EXPECT_EQ(xtest::Load(Text(body), &m, &why), Error::ParseError) << why;
    // The error code alone would not show that the load gave up early, so the time is checked as
    // well, with a bound generous enough for slow builds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
