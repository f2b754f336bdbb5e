// DDS decoding: DXT1/3/5 blocks with known colours, uncompressed mask formats, and the
// layouts around the top level (mips, cube faces, volume slices, sizes not a multiple of 4).
#include <gtest/gtest.h>

#include "fixtures.h"

namespace image::test {
namespace {

// Builds DDS files in memory with WriteDds, decodes them through MustDecode and compares the
// texels, held as 0xAARRGGBB, with values worked out by hand. The tests on compressed blocks share
// two R5G6B5 endpoints, and the first three also this index ramp, which puts all four 2-bit codes
// in every row of a block. The later tests describe pixels by bit count and channel masks, and the
// last one also cuts a byte off each file and expects Decode to refuse it.
constexpr int kRamp[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

// R5G6B5 (3, 11, 7) widens to (24, 44, 57); (28, 50, 20) to (231, 203, 165).
constexpr uint16_t kA = (3 << 11) | (11 << 5) | 7;
constexpr uint16_t kB = (28 << 11) | (50 << 5) | 20;
constexpr uint32_t kA8 = 0xFF182C39, kB8 = 0xFFE7CBA5;

// Between them, rounded to nearest per channel:
//   (2*B + A + 1) / 3 = (162, 150, 129), (B + 2*A + 1) / 3 = (93, 97, 93),
//   (A + B + 1) / 2 = (128, 124, 111).
constexpr uint32_t kTwoB = 0xFFA29681, kTwoA = 0xFF5D615D, kHalf = 0xFF807C6F;

TEST(Dds, Dxt1FourAndThreeColourModes) {
    // kB > kA: four colours. Swapped: three colours and transparent black.
    DdsSpec four;
    // The numeric order of the endpoints selects the mode: 28 in the top five bits makes kB the
    // larger, so with kB first, code 2 is two thirds kB and code 3 two thirds kA.
    four.data = Dxt1Block(kB, kA, kRamp);
    Image img = MustDecode(WriteDds(four));
    const uint32_t want4[4] = {kB8, kA8, kTwoB, kTwoA};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(img.argb[i], want4[kRamp[i]]) << i;
    // The flag is set for DXT1 even here, where all sixteen texels come out opaque.
    EXPECT_TRUE(img.hasAlpha);

    DdsSpec three;
    three.data = Dxt1Block(kA, kB, kRamp);
    img = MustDecode(WriteDds(three));
    const uint32_t want3[4] = {kA8, kB8, kHalf, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(img.argb[i], want3[kRamp[i]]) << i;
}

TEST(Dds, Dxt3ExplicitAlphaAndAlwaysFourColours) {
    DdsSpec s;
    s.fourcc = "DXT3";
    // Texel i gets the 4-bit alpha i, low nibble first: i = 1 gives 0x32 for texels 2 and 3.
    for (int i = 0; i < 8; ++i)
        s.data.push_back(static_cast<uint8_t>((2 * i) | ((2 * i + 1) << 4)));
    s.data = Cat(s.data, Dxt1Block(kA, kB, kRamp));  // c0 <= c1, yet four-colour mode
    const Image img = MustDecode(WriteDds(s));
    // kA is c0 here, so codes 2 and 3 swap their colours compared with want4.
    const uint32_t rgb[4] = {kA8, kB8, kTwoA, kTwoB};
    // Four bits widen to eight by a factor of 17, as 15 * 17 = 255; texel 5 must have alpha 85.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(img.argb[i], (rgb[kRamp[i]] & 0xFFFFFF) | (uint32_t(i) * 17) << 24) << i;
    EXPECT_TRUE(img.hasAlpha);
}

TEST(Dds, Dxt5EightAndSixValueAlpha) {
    struct Case {
        const char* name;
        uint8_t a0, a1;
        uint32_t alpha[8];
    } cases[] = {
        // ((8-i)*a0 + (i-1)*a1 + 3) / 7 for a0 = 200, a1 = 10
        {"a0 > a1", 200, 10, {200, 10, 173, 146, 119, 91, 64, 37}},
        // ((6-i)*a0 + (i-1)*a1 + 2) / 5 for a0 = 10, a1 = 200, then 0 and 255
        {"a0 <= a1", 10, 200, {10, 200, 48, 86, 124, 162, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec s;
        s.fourcc = "DXT5";
        s.data = {c.a0, c.a1};
        uint64_t bits = 0;
        // Sixteen 3-bit codes fill 48 bits, written low byte first. Codes 0 to 7 pack to 0xFAC688,
        // so the six bytes are 88 C6 FA twice and each code is met two times.
        for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
        for (int k = 0; k < 6; ++k) s.data.push_back(static_cast<uint8_t>(bits >> (8 * k)));
        s.data = Cat(s.data, Dxt1Block(kA, kA, kRamp));
        const Image img = MustDecode(WriteDds(s));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(img.argb[i] >> 24, c.alpha[i % 8]) << i;
        // The alpha is masked off, since texel 0 carries a0 rather than 255.
        EXPECT_EQ(img.argb[0] & 0xFFFFFF, kA8 & 0xFFFFFF);
    }
}

TEST(Dds, SizeNotMultipleOfFourCropsPartialBlocks) {
    // 5x3: two blocks, the second one only one texel wide.
    const int solid[16] = {};
    DdsSpec s;
    s.width = 5;
    s.height = 3;
    // Code 0 is the first endpoint in either mode, so the second endpoint of 0 never shows.
    s.data = Cat(Dxt1Block(kA, 0, solid), Dxt1Block(kB, 0, solid));
    const Image img = MustDecode(WriteDds(s));
    // 5 * 3 texels, not the 8 * 4 that the two blocks hold.
    ASSERT_EQ(img.argb.size(), 15u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(img.argb[y * 5 + x], x < 4 ? kA8 : kB8) << x << "," << y;
}

TEST(Dds, UncompressedMaskFormats) {
    struct Case {
        const char* name;
        uint32_t flags, bits, masks[4];
        // In file order, while the masks apply to the little-endian number: 61 F9 reads as 0xF961,
        // whose fields 31, 11 and 1 widen to FF, 2C and 08.
        Bytes texel;
        uint32_t want;
        bool hasAlpha;
    } cases[] = {
        {"A8R8G8B8",
         kDdsRgb | kDdsAlphaPixels,
         32,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         {0x11, 0x22, 0x33, 0x44},
         0x44332211,
         true},
        {"X8R8G8B8: alpha mask without the alpha flag",
         kDdsRgb,
         32,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         {0x11, 0x22, 0x33, 0x44},
         0xFF332211,
         false},
        {"A8B8G8R8",
         kDdsRgb | kDdsAlphaPixels,
         32,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         {0x11, 0x22, 0x33, 0x44},
         0x44112233,
         true},
        {"R8G8B8", kDdsRgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {0x11, 0x22, 0x33}, 0xFF332211, false},
        {"R5G6B5", kDdsRgb, 16, {0xF800, 0x07E0, 0x001F, 0}, {0x61, 0xF9}, 0xFFFF2C08, false},
        {"A1R5G5B5",
         kDdsRgb | kDdsAlphaPixels,
         16,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         {0x1F, 0x80},
         0xFF0000FF,
         true},
        {"A4R4G4B4",
         kDdsRgb | kDdsAlphaPixels,
         16,
         {0x0F00, 0x00F0, 0x000F, 0xF000},
         {0x34, 0x12},
         0x11223344,
         true},
        {"L8", kDdsLuminance, 8, {0xFF, 0, 0, 0}, {0x5A}, 0xFF5A5A5A, false},
        {"A8L8",
         kDdsLuminance | kDdsAlphaPixels,
         16,
         {0xFF, 0, 0, 0xFF00},
         {0x5A, 0x80},
         0x805A5A5A,
         true},
        {"A8", kDdsAlpha, 8, {0, 0, 0, 0xFF}, {0x7F}, 0x7F000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec s;
        s.width = 1;
        s.height = 1;
        // Without kDdsFourCC, WriteDds stores a zero code and the default "DXT1" is left out.
        s.pfFlags = c.flags;
        s.bitCount = c.bits;
        for (int i = 0; i < 4; ++i) s.masks[i] = c.masks[i];
        s.data = c.texel;
        const Image img = MustDecode(WriteDds(s));
        EXPECT_EQ(img.argb, std::vector<uint32_t>{c.want});
        EXPECT_EQ(img.hasAlpha, c.hasAlpha);
    }
}

// 3x2 A8R8G8B8: rows of 12 bytes with no padding; the first face or slice, top level only.
TEST(Dds, LayoutsAroundTheTopLevel) {
    // Texels are numbered in file order, so a decoded value shows which place in the data it was
    // read from.
    auto texels = [](uint8_t first, size_t count) {
        Bytes b;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t v = static_cast<uint8_t>(first + i);
            b.insert(b.end(), {v, v, v, 0xFF});
        }
        return b;
    };
    struct Case {
        const char* name;
        uint32_t mips, depth, caps2;
        // Each level halves the sides, rounding down to no less than 1. Two faces of 6 + 1 texels
        // make 14; the volume has two 3x2 slices and then one 1x1x1 level, 12 + 1 = 13.
        size_t texelCount;  // all the data the file declares
    } cases[] = {
        {"single level", 0, 0, 0, 6},
        {"two levels: 3x2 and 1x1", 2, 0, 0, 7},
        {"cube map with two faces, two levels each", 2, 0, 0x200 | 0x400 | 0x800, 14},
        {"volume 3x2x2, two levels (1x1x1)", 2, 2, 0x200000, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec s;
        s.width = 3;
        s.height = 2;
        s.mips = c.mips;
        s.depth = c.depth;
        s.caps2 = c.caps2;
        s.pfFlags = kDdsRgb | kDdsAlphaPixels;
        s.bitCount = 32;
        s.masks[0] = 0xFF0000;
        s.masks[1] = 0xFF00;
        s.masks[2] = 0xFF;
        s.masks[3] = 0xFF000000;
        s.data = texels(1, c.texelCount);
        const Image img = MustDecode(WriteDds(s));
        ASSERT_EQ(img.argb.size(), 6u);
        // Texel 2 must be 0xFF030303; a number above 6 would come from a later level, face or
        // slice.
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(img.argb[i], 0xFF000000u | (i + 1) * 0x010101u);

        // In the files with more than the top level, the lost byte lies behind the six texels
        // returned, so Decode must check the full declared size and not just the part it hands
        // back.
        Bytes shortFile = WriteDds(s);
        shortFile.pop_back();  // one byte short of what the header declares
        Image bad;
        std::string why;
        // Decode is called directly because MustDecode would count the refusal as a failure.
        EXPECT_FALSE(Decode(shortFile.data(), shortFile.size(), &bad, &why));
        EXPECT_EQ(why, "truncated DDS data");
    }
}

}  // namespace
}  // namespace image::test
