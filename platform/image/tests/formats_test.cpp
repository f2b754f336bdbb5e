// The formats beside BMP and DDS: Netpbm and PFM (ours), PNG, TGA, JPEG, HDR and GIF (through
// stb_image), and the real-world texture files of the shared corpus.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures.h"

namespace image::test {
namespace {

// Decodes the small fixture files and a few hand-made GIF and TGA streams and compares size, alpha
// flag and texels with known values, then turns to the files of the corpus directory, where sizes
// are checked and BMP texels are compared with what stb_image reads. FileNamed builds the fixture
// list once, on its first call, and returns references into that static list, so they stay valid
// between tests. An unknown name records a failure and gives empty bytes. The corpus tests skip
// themselves when the directory is absent.
const Bytes& FileNamed(const std::string& name) {
    static const std::vector<NamedFile> files = SmallValidFiles();
    for (const NamedFile& f : files)
        if (f.name == name) return f.bytes;
    ADD_FAILURE() << "no fixture " << name;
    static const Bytes none;
    return none;
}

struct Case {
    const char* file;
    int width, height;
    std::vector<uint32_t> texels;  // top row first
    bool hasAlpha;
    int tolerance;  // max per-channel difference (lossy formats)
};

TEST(Formats, DecodeSmallFilesToKnownTexels) {
    // The same six pixels as the RGBA array in SmallValidFiles; a texel with alpha 0 must keep its
    // colour, as 0x000000FF does.
    const std::vector<uint32_t> rgba = {0xFFFF0000, 0x8000FF00, 0x000000FF,
                                        0xFF0A141E, 0xFF28323C, 0x0146505A};
    std::vector<uint32_t> rgb = rgba;
    for (uint32_t& t : rgb) t |= 0xFF000000;
    // In the PBM files a 1 bit is black, so the digits 0 1 0 become white, black, white.
    const Case cases[] = {
        {"p1.pbm",
         3,
         2,
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000},
         false,
         0},
        // maxval 15: 7 -> round(7 * 255 / 15) = 119, 3 -> 51
        {"p2.pgm", 2, 2, {0xFF000000, 0xFF777777, 0xFFFFFFFF, 0xFF333333}, false, 0},
        {"p3.ppm", 1, 2, {0xFFFF0000, 0xFF0000FF}, false, 0},
        {"p4.pbm",
         9,
         2,
         {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000,
          0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
          0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
         false,
         0},
        // 16-bit big-endian samples, maxval 1000: 500 -> 128, 1000 -> 255
        {"p5.pgm", 2, 1, {0xFF808080, 0xFFFFFFFF}, false, 0},
        {"p6.ppm", 2, 1, {0xFF010203, 0xFF040506}, false, 0},
        // rows bottom-up: the file's first row (0.5) is the bottom one
        {"grey.pfm", 1, 2, {0xFF404040, 0xFF808080}, false, 0},
        {"rgb.pfm", 1, 1, {0xFF80FF00}, false, 0},
        {"rgba.png", 3, 2, rgba, true, 0},
        {"rgb.png", 3, 2, rgb, false, 0},
        {"raw.tga", 3, 2, rgba, true, 0},
        {"rle.tga", 3, 2, rgb, false, 0},
        {"flat.jpg", 8, 8, std::vector<uint32_t>(64, 0xFF646464), false, 2},
        // linear values clamped to [0, 1]: 0.5 -> 128, 0.25 -> 64, 2 -> 255, 0.125 -> 32
        {"tiny.hdr", 2, 1, {0xFF804000, 0xFFFFFF20}, false, 0},
        {"transparent.gif", 1, 1, {0x00000000}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Image img = MustDecode(FileNamed(c.file));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.hasAlpha, c.hasAlpha);
        // Stops on a wrong count, before the loop indexes the texels.
        ASSERT_EQ(img.argb.size(), c.texels.size());
        for (size_t i = 0; i < c.texels.size(); ++i) {
            // Channels are compared one at a time so that the tolerance applies to each; in a
            // difference of the packed words, one channel's error would weigh 256 times the next
            // one's.
            for (int s = 0; s < 32; s += 8) {
                const int got = (img.argb[i] >> s) & 255, want = (c.texels[i] >> s) & 255;
                EXPECT_LE(std::abs(got - want), c.tolerance)
                    << "texel " << i << " got " << std::hex << img.argb[i] << " want "
                    << c.texels[i];
            }
        }
    }
}

TEST(Formats, GifWithoutTransparencyHasNoAlpha) {
    Bytes gif = TransparentGif();
    gif[22] = 0;  // graphic control extension: transparency flag off
    const Image img = MustDecode(gif);
    // Index 1 is black in the colour table, and is now drawn opaque.
    EXPECT_EQ(img.argb, std::vector<uint32_t>{0xFF000000});
    EXPECT_FALSE(img.hasAlpha);
}

// A 2x2 24-bit TGA (type 2 raw, 10 RLE) with the given descriptor; A, B, C, D are the
// pixels in file order. Bit 5 set: the first row is the top one; bit 4 set: each row runs
// from the right.
TEST(Formats, TgaOriginBitsPlaceFilePixels) {
    constexpr uint32_t A = 0xFF102030, B = 0xFF405060, C = 0xFF708090, D = 0xFFA0B0C0;
    auto tga = [](uint8_t type, uint8_t descriptor, const Bytes& pixels) {
        // An 18-byte header: no ID, no colour map, width 2, height 2, 24 bits.
        Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, descriptor};
        return Cat(b, pixels);
    };
    // Pixels are stored blue, green, red: A becomes 30 20 10.
    auto bgr = [](uint32_t c) { return Bytes{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; };
    const Bytes raw = Cat(Cat(bgr(A), bgr(B)), Cat(bgr(C), bgr(D)));
    // A run of two As, then a raw packet of C and D.
    const Bytes rle = Cat(Cat(Cat(Bytes{0x81}, bgr(A)), Cat(Bytes{0x01}, bgr(C))), bgr(D));
    struct TgaCase {
        const char* name;
        Bytes file;
        std::vector<uint32_t> want;  // top row first
    } cases[] = {
        {"bottom-left", tga(2, 0x00, raw), {C, D, A, B}},
        {"top-left", tga(2, 0x20, raw), {A, B, C, D}},
        {"bottom-right", tga(2, 0x10, raw), {D, C, B, A}},
        {"top-right", tga(2, 0x30, raw), {B, A, D, C}},
        {"RLE, bottom-right", tga(10, 0x10, rle), {D, C, A, A}},
        {"RLE, top-left", tga(10, 0x20, rle), {A, A, C, D}},
    };
    for (const TgaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image img = MustDecode(c.file);
        // For bottom-right, the file's first row A, B is the bottom one and runs from the right,
        // so it reads B, A; the second row reads D, C above it, which gives D, C, B, A.
        EXPECT_EQ(img.argb, c.want);
        EXPECT_FALSE(img.hasAlpha);
    }
}

std::filesystem::path CorpusDir() {
    return std::filesystem::path(TT_SHARED_DIR) / "corpus" / "xfiles";
}

// A file that cannot be opened gives an empty vector, which the size test asserts against.
Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Corpus, TextureFilesLoadWithTheirSizes) {
    if (!std::filesystem::is_directory(CorpusDir())) GTEST_SKIP() << "shared corpus not present";
    // Names are matched as spelt, capitals included, where the file system is case-sensitive.
    const struct {
        const char* file;
        int width, height;
    } files[] = {
        {"am1.bmp", 512, 512},          {"bones.bmp", 128, 128},  {"keyboard.bmp", 503, 242},
        {"keyboard_panel.bmp", 64, 64}, {"bottom.tga", 256, 256}, {"top.tga", 256, 256},
        {"updown.tga", 256, 256},       {"cool2.jpg", 256, 256},  {"head.jpg", 64, 64},
        {"kid1.jpg", 256, 256},         {"ZOMBIE.JPG", 512, 512}, {"character.png", 64, 32},
        {"test.png", 512, 512},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const Bytes bytes = ReadFile(CorpusDir() / f.file);
        ASSERT_FALSE(bytes.empty());
        const Image img = MustDecode(bytes);
        EXPECT_EQ(img.width, f.width);
        EXPECT_EQ(img.height, f.height);
    }
}

// stb_image reads the common BMP kinds too: on those our decoder must give the same texels.
TEST(Corpus, BmpFilesMatchAnIndependentReader) {
    if (!std::filesystem::is_directory(CorpusDir())) GTEST_SKIP() << "shared corpus not present";
    // Counts the compared files, so that a directory without a .bmp file fails instead of passing
    // with nothing tested.
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        // The comparison includes case: a .BMP file would be passed over.
        if (entry.path().extension() != ".bmp") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes bytes = ReadFile(entry.path());
        const Image img = MustDecode(bytes);
        int w = 0, h = 0, comp = 0;
        // The last argument asks for four channels whatever the file has, which is why the loop
        // below steps by 4 bytes.
        stbi_uc* ref =
            stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(w, img.width);
        ASSERT_EQ(h, img.height);
        // Counted rather than expected one by one, so a mismatched file reports one number and not
        // a failure for each texel.
        size_t differing = 0;
        for (size_t i = 0; i < img.argb.size(); ++i) {
            const stbi_uc* t = ref + 4 * i;
            // The reference alpha is ignored and 0xFF put in its place, so a texel of ours that is
            // not opaque counts as differing.
            if (img.argb[i] != (0xFF000000u | uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | t[2]))
                ++differing;
        }
        stbi_image_free(ref);
        EXPECT_EQ(differing, 0u);
        EXPECT_FALSE(img.hasAlpha);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace image::test
