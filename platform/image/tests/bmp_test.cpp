// BMP / DIB decoding: each depth, compression and header kind, texel by texel.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace image::test {
namespace {

// Expected value wherever no colour is stored for a texel: a palette index past the last entry, or
// a position an RLE stream skips. It is opaque, so such texels do not make an image count as
// having alpha.
constexpr uint32_t kBlack = 0xFF000000u;
// Lets palettes and expected colours stay 24-bit RGB. The argument's top byte must be 0 for it to
// read as a plain colour.
constexpr uint32_t O(uint32_t rgb) { return 0xFF000000u | rgb; }  // opaque

// All twelve channel bytes differ, so a wrong index or swapped channels cannot give the expected
// texel by chance.
constexpr uint32_t P0 = 0x112233, P1 = 0x445566, P2 = 0x778899, P3 = 0xAABBCC;

std::vector<uint32_t> Grey256() {
    std::vector<uint32_t> p;
    for (uint32_t i = 0; i < 256; ++i) p.push_back(i * 0x010101u);
    return p;
}

// One table row: layout goes to WriteBmp, the rest is what the decoder must return. The expected
// height is kept apart from layout.height because that one is negative for top-down files.
struct BmpCase {
    const char* name;
    BmpLayout layout;
    int width, height;
    std::vector<uint32_t> texels;  // top row first
    bool hasAlpha;
};

// Rows in each layout are listed in stored order. With a positive height the first one is the
// picture's bottom row, so the expected texels list them the other way round.
std::vector<BmpCase> Cases() {
    std::vector<BmpCase> c;
    {
        BmpLayout s;  // rows cross a byte boundary; bottom-up
        s.width = 9;
        s.height = 2;
        s.bitCount = 1;
        s.palette = {P0, P1};
        // The highest bit is the leftmost texel: 0x60 0x80 gives 0 1 1 0 0 0 0 0 then 1, the top
        // row. The ninth texel comes from the second byte.
        s.rows = {{0xAA, 0x80}, {0x60, 0x80}};
        c.push_back({"1 bit, bottom-up, 9 wide",
                     s,
                     9,
                     2,
                     {O(P0), O(P1), O(P1), O(P0), O(P0), O(P0), O(P0), O(P0), O(P1), O(P1), O(P0),
                      O(P1), O(P0), O(P1), O(P0), O(P1), O(P0), O(P1)},
                     false});
    }
    {
        BmpLayout s;
        s.width = 5;
        s.height = 1;
        s.bitCount = 2;
        s.palette = {P0, P1, P2, P3};
        // 0xE4 is 11 10 01 00, so indices 3, 2, 1, 0; the fifth texel takes the top two bits of
        // 0xC0, again 3.
        s.rows = {{0xE4, 0xC0}};
        c.push_back({"2 bit", s, 5, 1, {O(P3), O(P2), O(P1), O(P0), O(P3)}, false});
    }
    {
        BmpLayout s;  // indices 5 and 15 lie past the 3-entry palette
        s.width = 3;
        // Negative height means top-down, so here stored order and expected order agree.
        s.height = -2;
        s.bitCount = 4;
        s.colorsUsed = 3;
        s.palette = {P0, P1, P2};
        s.rows = {{0x01, 0x20}, {0x5F, 0x00}};
        c.push_back({"4 bit, top-down, clrUsed 3, index past palette",
                     s,
                     3,
                     2,
                     {O(P0), O(P1), O(P2), kBlack, kBlack, O(P0)},
                     false});
    }
    {
        BmpLayout s;
        s.width = 2;
        s.height = 1;
        s.bitCount = 8;
        s.palette = Grey256();
        // Index 255 reaches the last entry; a palette taken as shorter would turn the white texel
        // black.
        s.rows = {{0x00, 0xFF}};
        c.push_back({"8 bit, clrUsed 0 means 256", s, 2, 1, {O(0), O(0xFFFFFF)}, false});
    }
    {
        BmpLayout s;
        s.headerSize = 12;
        s.width = 2;
        s.height = 1;
        s.bitCount = 1;
        s.palette = {0xFF0000, 0x0000FF};
        s.rows = {{0x40}};
        c.push_back({"core header, 3-byte palette", s, 2, 1, {O(0xFF0000), O(0x0000FF)}, false});
    }
    {
        BmpLayout s;
        s.headerSize = 12;
        s.width = 1;
        s.height = 2;
        s.bitCount = 24;
        // Bytes are stored blue, green, red: 1, 2, 3 becomes 0x030201, and as the first stored row
        // it ends up at the bottom.
        s.rows = {{1, 2, 3}, {4, 5, 6}};
        c.push_back({"core header, 24 bit", s, 1, 2, {O(0x060504), O(0x030201)}, false});
    }
    {
        BmpLayout s;  // bit 15 is unused; 5-bit fields widen by replication: 3 -> 24, 7 -> 57
        s.width = 3;
        s.height = 1;
        s.bitCount = 16;
        // The little-endian words are 0x7C00, 0x83E0 (bit 15 set, yet still pure green) and
        // 0x0CF8, whose fields are 3, 7 and 24; 24 widens to 198, or 0xC6.
        s.rows = {{0x00, 0x7C, 0xE0, 0x83, 0xF8, 0x0C}};
        c.push_back(
            {"16 bit default 5-5-5", s, 3, 1, {O(0xFF0000), O(0x00FF00), O(0x1839C6)}, false});
    }
    {
        BmpLayout s;
        s.width = 1;
        s.height = 1;
        s.bitCount = 16;
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.rows = {{0x61, 0xF9}};  // r 31, g 11 -> 44, b 1 -> 8
        c.push_back({"16 bit bitfields 5-6-5", s, 1, 1, {O(0xFF2C08)}, false});
    }
    {
        BmpLayout s;
        s.width = 3;
        s.height = 2;
        s.bitCount = 24;
        // Nine bytes a row need three more to reach a multiple of 4. A reader stepping by 9 would
        // start the second stored row inside the padding.
        s.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
        c.push_back({"24 bit, rows padded",
                     s,
                     3,
                     2,
                     {O(0x0C0B0A), O(0x0F0E0D), O(0x121110), O(0x030201), O(0x060504), O(0x090807)},
                     false});
    }
    {
        BmpLayout s;
        s.width = 2;
        s.height = 1;
        s.bitCount = 32;
        // The fourth bytes, 0x40 and 0x00, must both be ignored; even the zero gives an opaque
        // texel.
        s.rows = {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x00}};
        c.push_back({"32 bit BI_RGB has no alpha", s, 2, 1, {O(0x302010), O(0x706050)}, false});
    }
    {
        BmpLayout s;  // masks in R, G, B, A byte order, unlike the default
        s.headerSize = 56;
        s.width = 1;
        s.height = 1;
        s.bitCount = 32;
        s.compression = 3;
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
        // Read as the word 0x44332211, red is the low byte 0x11. Falling back to the default
        // channel order would swap red and blue.
        s.rows = {{0x11, 0x22, 0x33, 0x44}};
        c.push_back(
            {"32 bit bitfields, 56-byte header with alpha mask", s, 1, 1, {0x44112233}, true});
    }
    {
        BmpLayout s;
        s.headerSize = 124;
        s.width = 1;
        s.height = 1;
        s.bitCount = 16;
        s.compression = 3;
        s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
        // The word is 0x1234: alpha 1, red 2, green 3, blue 4. Each 4-bit field widens by
        // repeating its digit, so 1 becomes 0x11.
        s.rows = {{0x34, 0x12}};
        c.push_back({"V5 header, 16 bit 4-4-4-4", s, 1, 1, {0x11223344}, true});
    }
    {
        BmpLayout s;
        s.width = 1;
        s.height = 1;
        s.bitCount = 32;
        s.compression = 6;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        s.rows = {{0x01, 0x02, 0x03, 0x04}};
        c.push_back({"BI_ALPHABITFIELDS after a 40-byte header", s, 1, 1, {0x04030201}, true});
    }
    {
        BmpLayout s;
        s.headerSize = 108;
        s.width = 1;
        s.height = 1;
        s.bitCount = 32;
        // The nonzero alpha mask is what separates this from the plain 32-bit case above, where
        // the fourth byte is dropped.
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        s.rows = {{0x01, 0x02, 0x03, 0x80}};
        c.push_back(
            {"V4 header, BI_RGB with an alpha mask keeps alpha", s, 1, 1, {0x80030201}, true});
    }
    {
        BmpLayout s;
        // Without a file header there is no stored pixel offset, so the start of the pixels has to
        // follow from the header size and the two palette entries.
        s.fileHeader = false;
        s.width = 2;
        s.height = 1;
        s.bitCount = 8;
        s.colorsUsed = 2;
        s.palette = {P0, P1};
        s.rows = {{1, 0}};
        c.push_back({"bare DIB", s, 2, 1, {O(P1), O(P0)}, false});
    }
    {
        BmpLayout s;
        // Pixels assumed to start right after the header would be read from these six bytes
        // instead.
        s.gap = 6;
        s.width = 1;
        s.height = 1;
        s.bitCount = 24;
        s.rows = {{0x33, 0x22, 0x11}};
        c.push_back(
            {"pixels at the file header's offset, after a gap", s, 1, 1, {O(0x112233)}, false});
    }
    {
        BmpLayout s;  // bottom row: run, end of line; middle: literal (padded), run past the
        s.width = 4;
        s.height = 3;
        s.bitCount = 8;
        s.compression = 1;  // row end; top: delta
        s.colorsUsed = 4;
        s.palette = {P0, P1, P2, P3};
        // The literal 2, 3, 1 has an odd length, so a 0 pads it. The run of 5 then has one texel
        // left and keeps only that; the 0, 0 after it makes the single step to the top row, so
        // clipping must not change rows itself. Delta 1, 0 skips one texel before the lone P3.
        s.rle = {3, 1, 0, 0, /**/ 0, 3, 2, 3, 1, 0, 5, 2, 0, 0, /**/ 0, 2, 1, 0, 1, 3, 0, 1};
        c.push_back({"RLE8: run, literal, clipped run, delta, end of bitmap",
                     s,
                     4,
                     3,
                     {kBlack, O(P3), kBlack, kBlack, O(P2), O(P3), O(P1), O(P2), O(P1), O(P1),
                      O(P1), kBlack},
                     false});
    }
    {
        BmpLayout s;
        s.width = 2;
        s.height = 2;
        s.bitCount = 8;
        s.compression = 1;
        s.colorsUsed = 2;
        s.palette = {P0, P1};
        // Delta 1, 1 moves one texel right and one row on in stored order, which is up in the
        // picture, so the run lands in the top right corner.
        s.rle = {0, 2, 1, 1, 1, 1, 0, 1};
        c.push_back({"RLE8: delta down a row", s, 2, 2, {kBlack, O(P1), kBlack, kBlack}, false});
    }
    {
        BmpLayout s;  // the stream ends right after the last pixel, without end of bitmap
        s.width = 2;
        s.height = 1;
        s.bitCount = 8;
        s.compression = 1;
        s.colorsUsed = 2;
        s.palette = {P0, P1};
        s.rle = {2, 1};
        c.push_back({"RLE8: last row complete, no end of bitmap", s, 2, 1, {O(P1), O(P1)}, false});
    }
    {
        BmpLayout s;
        s.width = 5;
        s.height = 2;
        s.bitCount = 4;
        s.compression = 2;
        s.colorsUsed = 3;
        s.palette = {P0, P1, P2};
        // The run of 5 alternates the two halves of 0x12: 1, 2, 1, 2, 1. The literal takes three
        // 4-bit indices, 2, 1, 0, and ignores the last half byte; its two data bytes are already
        // an even count, so no pad byte follows.
        s.rle = {5, 0x12, 0, 0, /**/ 0, 3, 0x21, 0x00, 0, 1};
        c.push_back({"RLE4: alternating run, odd literal",
                     s,
                     5,
                     2,
                     {O(P2), O(P1), O(P0), kBlack, kBlack, O(P1), O(P2), O(P1), O(P2), O(P1)},
                     false});
    }
    return c;
}

TEST(Bmp, DecodesEachDepthAndCompression) {
    for (const BmpCase& c : Cases()) {
        // Names the case in any failure message, since all cases share one loop and a failed
        // EXPECT does not stop it.
        SCOPED_TRACE(c.name);
        const Image img = MustDecode(WriteBmp(c.layout));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.argb, c.texels);
        EXPECT_EQ(img.hasAlpha, c.hasAlpha);
    }
}

// Each 5-bit value widens like (v << 3) | (v >> 2), each 6-bit one like (v << 2) | (v >> 4).
TEST(Bmp, WidensEveryFieldValueByBitReplication) {
    BmpLayout s;
    s.width = 64;
    s.height = 1;
    s.bitCount = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    Bytes row;
    // Green runs through all 64 values while red and blue go through their 32 twice in opposite
    // directions, so a swap of the two shows. For v = 33 the fields are 1, 33 and 30.
    for (uint32_t v = 0; v < 64; ++v) Put16(row, ((v & 31) << 11) | (v << 5) | (31 - (v & 31)));
    s.rows = {row};
    const Image img = MustDecode(WriteBmp(s));
    for (uint32_t v = 0; v < 64; ++v) {
        SCOPED_TRACE(v);
        const uint32_t r5 = v & 31, b5 = 31 - r5;
        // Computed by formula, independently of the decoder's lookup table. For v = 33: red 1
        // gives 8, green 33 gives 134, blue 30 gives 247, so 0xFF0886F7.
        EXPECT_EQ(img.argb[v],
                  O(((r5 << 3 | r5 >> 2) << 16) | ((v << 2 | v >> 4) << 8) | (b5 << 3 | b5 >> 2)));
    }
}

}  // namespace
}  // namespace image::test
