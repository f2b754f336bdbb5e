// File-level formats: the same cube in text, binary and both compressed forms with 32-
// and 64-bit floats; header checks; MSZIP framing over several blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "cube.h"
#include "xwriter.h"

namespace {

using xfile::Error;
using xfile::Mesh;

const float kCubePos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const uint32_t kCubeFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                   {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
const float kCubeNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0},
                                  {1, 0, 0},  {0, 1, 0}, {-1, 0, 0}};
const float kCubeUv[8][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Every corner of every triangle must carry the position, normal and texture
// coordinates the file gives that corner of its quad.
void ExpectCube(const Mesh& m) {
    ASSERT_EQ(m.VertexCount(), 24u);  // 8 corners, each used with three normals
    ASSERT_EQ(m.TriangleCount(), 12u);
    ASSERT_EQ(m.normals.size(), 72u);
    ASSERT_EQ(m.texcoords.size(), 48u);
    EXPECT_TRUE(m.colors.empty());
    for (int v = 0; v < 8; ++v)  // the file's vertices come first, in order
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.positions[3 * v + k], kCubePos[v][k]);
    for (size_t t = 0; t < 12; ++t) {
        const size_t f = t / 2;
        const uint32_t expect[3] = {kCubeFaces[f][0], kCubeFaces[f][1 + t % 2],
                                    kCubeFaces[f][2 + t % 2]};
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE("triangle " + std::to_string(t) + " corner " + std::to_string(c));
            const uint32_t v = m.indices[3 * t + c];
            ASSERT_LT(v, 24u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(m.positions[3 * v + k], kCubePos[expect[c]][k]);
                EXPECT_EQ(m.normals[3 * v + k], kCubeNormals[f][k]);
            }
            EXPECT_EQ(m.texcoords[2 * v], kCubeUv[expect[c]][0]);
            EXPECT_EQ(m.texcoords[2 * v + 1], kCubeUv[expect[c]][1]);
        }
        EXPECT_EQ(m.attributes[t], f < 2 ? 0u : 1u);
    }
    ASSERT_EQ(m.materials.size(), 2u);
    const xfile::Material& red = m.materials[0];
    EXPECT_EQ(red.diffuse[0], 1.0f);
    EXPECT_EQ(red.diffuse[2], 0.0f);
    EXPECT_EQ(red.power, 10.0f);
    EXPECT_EQ(red.specular[1], 1.0f);
    EXPECT_TRUE(red.hasTexture);
    EXPECT_EQ(red.textureName, "red.bmp");
    EXPECT_EQ(m.materials[1].diffuse[2], 1.0f);
    EXPECT_FALSE(m.materials[1].hasTexture);
}

TEST(XFileFormat, SameCubeInEveryEncoding) {
    Mesh reference;
    ASSERT_EQ(xtest::Load(xtest::CubeFile("txt "), &reference), Error::Ok);
    ExpectCube(reference);
    const struct {
        const char* format;
        const char* floats;
    } cases[] = {
        {"txt ", "0064"}, {"bin ", "0032"}, {"bin ", "0064"},
        {"tzip", "0032"}, {"bzip", "0032"}, {"bzip", "0064"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + c.floats);
        Mesh m;
        std::string why;
        ASSERT_EQ(xtest::Load(xtest::CubeFile(c.format, c.floats), &m, &why), Error::Ok) << why;
        ExpectCube(m);
        EXPECT_EQ(m.positions, reference.positions);
        EXPECT_EQ(m.normals, reference.normals);
        EXPECT_EQ(m.indices, reference.indices);
        EXPECT_EQ(m.attributes, reference.attributes);
    }
}

TEST(XFileFormat, HeaderChecks) {
    const std::string body = std::string("\n") + xtest::kCubeText;
    const struct {
        const char* name;
        std::string file;
        Error expect;
    } cases[] = {
        {"empty", "", Error::BadFileType},
        {"short magic", "xo", Error::BadFileType},
        {"wrong magic", "XOF 0303txt 0032" + body, Error::BadFileType},
        {"truncated header", "xof 0303txt 003", Error::BadFile},
        {"major 02", "xof 0203txt 0032" + body, Error::BadFileVersion},
        {"minor not digits", "xof 03a3txt 0032" + body, Error::BadFileVersion},
        {"old cmp encoding", "xof 0303cmp 0032" + body, Error::BadFileType},
        {"lower-case BIN", "xof 0303BIN 0032" + body, Error::BadFileType},
        {"float size 16", "xof 0303txt 0016" + body, Error::BadFileFloatSize},
        {"float size blank", "xof 0303txt     " + body, Error::BadFileFloatSize},
        {"minor 02", "xof 0302txt 0032" + body, Error::Ok},
        {"minor 99", "xof 0399txt 0032" + body, Error::Ok},
        {"header only", "xof 0303txt 0032", Error::NoData},
        {"no newline after header", "xof 0303txt 0032Mesh{3;0;0;0;1;0;0;0;1;0;;1;3;0,1,2;;}",
         Error::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        EXPECT_EQ(xtest::Load(c.file, &m, &why), c.expect)
            << xfile::ErrorName(xtest::Load(c.file, &m)) << " " << why;
        if (c.expect != Error::Ok) {
            EXPECT_EQ(m.VertexCount(), 0u);
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(XFileFormat, NullArguments) {
    Mesh m;
    EXPECT_EQ(xfile::Load(nullptr, 10, &m), Error::InvalidCall);
    const uint8_t byte = 0;
    EXPECT_EQ(xfile::Load(&byte, 1, nullptr), Error::InvalidCall);
    EXPECT_EQ(xfile::Load(nullptr, 0, &m), Error::BadFileType);
}

// A grid mesh big enough for several 32 KB blocks; deflate against the previous block
// makes later blocks refer back across the boundary, so a reader that forgets the
// dictionary fails with "distance too far back".
std::string GridText(int n) {
    std::string s = "\nMesh grid {\n" + std::to_string(n * n) + ";\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            s += std::to_string(x) + ".000000;" + std::to_string(y) + ".000000;0.000000;,\n";
    s.back() = '\n';
    s[s.size() - 2] = ';';
    s += std::to_string((n - 1) * (n - 1)) + ";\n";
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int v = y * n + x;
            s += "4;" + std::to_string(v) + "," + std::to_string(v + n) + "," +
                 std::to_string(v + n + 1) + "," + std::to_string(v + 1) + ";" +
                 (y + 2 == n && x + 2 == n ? ";" : ",") + "\n";
        }
    return s + "}\n";
}

TEST(XFileFormat, MsZipBlocksShareTheirWindow) {
    const std::string body = GridText(60);
    ASSERT_GT(body.size(), 3u * 32768u);
    Mesh plain;
    ASSERT_EQ(xtest::Load(xtest::Header("txt ") + body, &plain), Error::Ok);
    EXPECT_EQ(plain.TriangleCount(), 2u * 59u * 59u);
    for (size_t block : {size_t(32768), size_t(1000)}) {
        SCOPED_TRACE(block);
        Mesh m;
        std::string why;
        ASSERT_EQ(xtest::Load(xtest::MsZip(xtest::Header("tzip"), body, block), &m, &why),
                  Error::Ok)
            << why;
        EXPECT_EQ(m.positions, plain.positions);
        EXPECT_EQ(m.indices, plain.indices);
    }
}

TEST(XFileFormat, MsZipDamage) {
    const std::string good = xtest::CubeFile("bzip");
    const std::string head = good.substr(0, 16);
    auto with = [&](size_t at, const std::string& bytes) {
        std::string f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const struct {
        const char* name;
        std::string file;
        Error expect;
        xfile::Limits limits;
    } cases[] = {
        {"no size", head, Error::BadFile, {}},
        {"size below header", with(16, u32(15)), Error::BadFile, {}},
        {"size header only", head + u32(16), Error::NoData, {}},
        {"size far beyond the blocks", with(16, u32(0xFFFFFFFFu)), Error::BadFile, {}},
        {"size one more than the blocks",
         with(16, u32(uint32_t(16 + xtest::CubeBinary(4).size() + 1))),
         Error::BadFile,
         {}},
        {"signature", with(24, "KC"), Error::BadFile, {}},
        {"block size zero", with(20, std::string(2, '\0')), Error::BadFile, {}},
        {"compressed size beyond file", with(22, "\xff\x7f"), Error::BadFile, {}},
        {"deflate data", with(30, std::string(8, '\xff')), Error::BadFile, {}},
        {"truncated", good.substr(0, good.size() - 5), Error::BadFile, {}},
        {"above maxBytes", good, Error::OutOfMemory, xfile::Limits{100, 1 << 24, 1 << 24, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        std::string why;
        EXPECT_EQ(xtest::Load(c.file, &m, &why, c.limits), c.expect) << why;
    }
}

}  // namespace
