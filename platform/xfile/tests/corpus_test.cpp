// Conformance over the shared corpus of real-world X files. Expected figures were
// checked by hand against the files and against another importer's results
// (PEER.tsv); every difference is explained beside its row. The corpus lives outside
// the repository; the tests skip when it is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "xwriter.h"

namespace {

namespace fs = std::filesystem;
using xfile::Error;

fs::path CorpusDir() { return fs::path(TT_SHARED_DIR) / "corpus" / "xfiles"; }

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::string data(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), std::streamsize(data.size()));
    return data;
}

struct Expected {
    const char* file;
    Error error;
    size_t triangles;
    size_t materials;
    size_t vertices;      // ours: file vertices plus one copy per extra normal at a vertex
    const char* texture;  // first material's texture name (its end), "" for none
};

// Triangles equal the peer's post-processed face count unless noted. Materials differ
// where the peer merges or drops them: we keep one per material-list entry, in order,
// and one grey default per mesh without a list.
const Expected kCorpus[] = {
    {"alien.X", Error::Ok, 656, 10, 1968,
     "ALIEN3.BMP"},                               // 10 lists name one shared material; peer: 1
    {"am.X", Error::Ok, 120, 8, 360, "AM1.BMP"},  // 8 lists by reference; peer collapses to 1
    {"anim_test.x", Error::Ok, 840, 1, 1720, ""},
    {"BCN_Epileptic.X", Error::Ok, 5126, 3, 3014,
     ""},                                             // 3 meshes without lists: 3 defaults; peer: 1
    {"block7.x", Error::Ok, 12, 1, 24, "cool2.jpg"},  // 0064 text
    {"boat.x", Error::Ok, 1476, 1, 2952, "boat.png"},  // 738 quads fanned
    {"Bones.X", Error::Ok, 346, 3, 758,
     "D:\\DarkMATTER V2\\Geo-Metricks\\Model Pack\\Props\\Bones\\bones.bmp"},
    {"character.x", Error::Ok, 96, 1, 192, "character.png"},
    {"dbpro_basic3d_mesh.X", Error::Ok, 80, 1, 71, ""},
    {"dbpro_memblocks_mesh.X", Error::Ok, 12, 1, 36, ""},
    {"empty.x", Error::BadFileType, 0, 0, 0, ""},  // zero bytes; peer fails too
    {"fromtruespace_bin32.x", Error::Ok, 6656, 1, 4132, ""},
    {"harp.X", Error::Ok, 2074, 1, 1937, "harp_0.bmp"},
    {"head.x", Error::Ok, 160, 1, 104, "head.jpg"},
    {"keyboard.x", Error::Ok, 12, 2, 24,
     "keyboard_panel.bmp"},  // peer counts 2 meshes (one per material)
    {"kid.x", Error::Ok, 588, 1, 385, "kid1.jpg"},
    // Texture strings are kept as written: the file escapes its backslashes, the peer
    // prints them unescaped.
    {"kwxport_test_cubewithvcolors.x", Error::Ok, 12, 3, 24,
     "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\bottom.tga"},
    // FVFData gives the texture coordinates (the mesh has no MeshTextureCoords) but holds
    // 2 DWORDs for 4 vertices: InvalidData, as for a short MeshTextureCoords. The peer
    // loads it without them.
    {"malformed_fvf_texcoord_oob.x", Error::InvalidData, 0, 0, 0, ""},
    {"malformed_skinweights_oob.x", Error::Ok, 12, 1, 24,
     ""},  // SkinWeights skipped; the peer crashes here
    {"malformed_vertex_count.x", Error::ParseError, 0, 0, 0, ""},  // count far beyond the data
    {"mobs_dungeon_master.x", Error::Ok, 72, 1, 144, ""},
    {"mobs_rat.x", Error::Ok, 88, 1, 176,
     "UV_rat.png"},  // peer splits degenerate quads off as lines
    {"mobs_sheep.x", Error::Ok, 250, 1, 500, "sheep.png"},  // likewise
    {"OV_GetNextToken", Error::BadFile, 0, 0, 0, ""},       // block inflates short of its size
    {"Sphere2.X", Error::Ok, 2208, 1, 1291, "TILEA.BMP"},
    {"stand.x", Error::NoData, 0, 0, 0, ""},  // animation only
    {"test.x", Error::Ok, 12, 1, 24, ".\\\\test.png"},
    {"test_cube_binary.x", Error::Ok, 12, 1, 24, ""},
    {"test_cube_compressed.x", Error::Ok, 12, 1, 24, ""},
    {"test_cube_text.x", Error::Ok, 12, 1, 24, ""},
    {"testentities_cool_guy.x", Error::Ok, 136, 1, 272,
     ""},  // whitespace-free text; the peer fails on it
    {"testentities_lava_flan.x", Error::Ok, 122, 1, 264, ""},
    {"Testwuson.X", Error::Ok, 3732, 1, 3205, ""},
    // A mangled absolute path, "C_/" and a folder of the author's machine before this.
    {"zombie.x", Error::Ok, 735, 1, 657, "/mymodels/zombie/Zombie.jpg"},
};

TEST(XFileCorpus, EveryFileAsExpected) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "corpus not found at " << CorpusDir();
    for (const Expected& c : kCorpus) {
        SCOPED_TRACE(c.file);
        const fs::path path = CorpusDir() / c.file;
        ASSERT_TRUE(fs::exists(path));
        xfile::Mesh m;
        std::string why;
        ASSERT_EQ(xtest::Load(ReadFile(path), &m, &why), c.error) << why;
        if (c.error != Error::Ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(m.TriangleCount(), c.triangles);
        EXPECT_EQ(m.materials.size(), c.materials);
        EXPECT_EQ(m.VertexCount(), c.vertices);
        ASSERT_FALSE(m.materials.empty());
        if (*c.texture == '\0')
            EXPECT_EQ(m.materials[0].textureName, "");
        else
            EXPECT_TRUE(m.materials[0].textureName.ends_with(c.texture))
                << m.materials[0].textureName;
        EXPECT_EQ(m.attributes.size(), m.TriangleCount());
        for (uint32_t a : m.attributes) ASSERT_LT(a, m.materials.size());
        for (uint32_t i : m.indices) ASSERT_LT(i, m.VertexCount());
    }
}

// A file added to the corpus must get a row above.
TEST(XFileCorpus, TableCoversTheCorpus) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "corpus not found at " << CorpusDir();
    std::set<std::string> listed;
    for (const Expected& c : kCorpus) listed.insert(c.file);
    for (const auto& entry : fs::directory_iterator(CorpusDir())) {
        const std::string name = entry.path().filename().string();
        const std::string head = ReadFile(entry.path()).substr(0, 4);
        const bool xfile =
            head == "xof " || entry.path().extension() == ".x" || entry.path().extension() == ".X";
        if (xfile) {
            EXPECT_TRUE(listed.count(name)) << name << " has no row";
        }
    }
}

// Bounds after frame transforms, for files whose frames scale, rotate and move their
// meshes (harp: scale 1.3 with rotation and offset 584; am: scale 525; nested frames in
// zombie, kid, Bones). Checked against the peer's pre-transformed export with its z
// negated (it converts to right-handed coordinates).
TEST(XFileCorpus, BoundsAfterFrameTransforms) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "corpus not found at " << CorpusDir();
    const struct {
        const char* file;
        float lo[3], hi[3];
    } cases[] = {
        {"harp.X", {-103.682f, -300.070f, 3.92383f}, {102.988f, 155.131f, 647.076f}},
        {"am.X", {-5250, -5250, -5381}, {5250, 5250, 5119}},
        {"zombie.x", {-3.24489f, -0.0641733f, -1.18182f}, {3.43666f, 18.0916f, 1.76136f}},
        {"kid.x", {-40.8277f, 5.98224f, -14.0008f}, {-0.663985f, 16.849f, 12.011f}},
        {"Bones.X", {-14.0637f, -6.34502f, -0.118492f}, {13.7973f, 5.74827f, 9.48179f}},
        {"alien.X", {-1.05499f, 0.278366f, -1.02141f}, {1.05499f, 3.30757f, 1.05652f}},
    };
    constexpr float kRelative = 1e-4f;  // the peer prints about 7 digits
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        xfile::Mesh m;
        ASSERT_EQ(xtest::Load(ReadFile(CorpusDir() / c.file), &m), Error::Ok);
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t v = 0; v < m.VertexCount(); ++v)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], m.positions[3 * v + k]);
                hi[k] = std::max(hi[k], m.positions[3 * v + k]);
            }
        for (int k = 0; k < 3; ++k) {
            const float tol = kRelative * std::max(std::abs(c.hi[k] - c.lo[k]), 1.0f);
            EXPECT_NEAR(lo[k], c.lo[k], tol) << "axis " << k;
            EXPECT_NEAR(hi[k], c.hi[k], tol) << "axis " << k;
        }
    }
}

// The three encodings of the corpus cube must give the same mesh.
TEST(XFileCorpus, CubeEncodingsAgree) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "corpus not found at " << CorpusDir();
    xfile::Mesh text, binary, compressed;
    ASSERT_EQ(xtest::Load(ReadFile(CorpusDir() / "test_cube_text.x"), &text), Error::Ok);
    ASSERT_EQ(xtest::Load(ReadFile(CorpusDir() / "test_cube_binary.x"), &binary), Error::Ok);
    ASSERT_EQ(xtest::Load(ReadFile(CorpusDir() / "test_cube_compressed.x"), &compressed),
              Error::Ok);
    EXPECT_EQ(text.positions, binary.positions);
    EXPECT_EQ(text.normals, binary.normals);
    EXPECT_EQ(text.texcoords, binary.texcoords);
    EXPECT_EQ(text.indices, binary.indices);
    EXPECT_EQ(binary.positions, compressed.positions);
    EXPECT_EQ(binary.indices, compressed.indices);
}

}  // namespace
