// Pixel conversion without a display: channel widening, layouts the table path builds,
// byte order, and masks that must be refused.
#include "convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace x11 {
namespace {

// Widening repeats the value's bits from the top: 0x10 in 5 bits is 10000, and in 8 bits 10000100,
// or 0x84. Zero stays zero and full scale stays full scale.
TEST(ExpandChannel, ReplicatesBits) {
    struct Case {
        uint32_t value;
        int from, to;
        uint32_t want;
    };
    const Case cases[] = {
        {0x1F, 5, 8, 0xFF},   {0x00, 5, 8, 0x00},   {0x10, 5, 8, 0x84}, {0x01, 5, 8, 0x08},
        {0x20, 6, 8, 0x82},   {0x3F, 6, 8, 0xFF},   {0x01, 6, 8, 0x04}, {0x1F, 5, 5, 0x1F},
        {0x3F, 6, 5, 0x1F},   {0x20, 6, 5, 0x10},  // narrowing keeps top bits
        {0x1F, 5, 10, 0x3FF}, {0x10, 5, 10, 0x210}, {0x1F, 5, 3, 0x7},  {0x15, 5, 16, 0xAD6B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " " << c.from << "->" << c.to);
        EXPECT_EQ(ExpandChannel(c.value, c.from, c.to), c.want);
    }
}

// Bytes of one converted pixel, as they land in memory.
std::vector<uint8_t> Convert1(const FrameConverter& conv, uint16_t c, int bytes) {
    // The four extra 0xEE bytes show whether Convert writes beyond the pixel.
    std::vector<uint8_t> out(static_cast<size_t>(bytes) + 4, 0xEE);
    conv.Convert(&c, 1, 1, 1, out.data(), bytes);
    return out;
}

// Checks the chosen path as well as the bytes, because a wrong path could still give the right
// colours. Byte order takes part in the choice: the same xRGB masks use Xrgb8888 when LSB first,
// but Table32 when MSB first.
TEST(FrameConverter, WritesEachLayoutInItsByteOrder) {
    struct Case {
        const char* name;
        PixelLayout layout;
        FrameConverter::Path path;
        uint16_t colour;
        // For grey 0x8410 the channels are 0x10, 0x20 and 0x10, widened to 0x84, 0x82 and 0x84.
        // LSB first puts blue in the first byte and the unused byte last.
        std::vector<uint8_t> bytes;  // in memory order
    };
    const Case cases[] = {
        {"xRGB8888 LSB grey",
         {0xFF0000, 0xFF00, 0xFF, 32, false},
         FrameConverter::Path::Xrgb8888,
         0x8410,
         {0x84, 0x82, 0x84, 0x00}},
        {"xRGB8888 LSB red",
         {0xFF0000, 0xFF00, 0xFF, 32, false},
         FrameConverter::Path::Xrgb8888,
         0xF800,
         {0x00, 0x00, 0xFF, 0x00}},
        {"xRGB8888 MSB red",
         {0xFF0000, 0xFF00, 0xFF, 32, true},
         FrameConverter::Path::Table32,
         0xF800,
         {0x00, 0xFF, 0x00, 0x00}},
        {"xBGR8888 LSB red",
         {0xFF, 0xFF00, 0xFF0000, 32, false},
         FrameConverter::Path::Table32,
         0xF800,
         {0xFF, 0x00, 0x00, 0x00}},
        {"RGB888 packed LSB",
         {0xFF0000, 0xFF00, 0xFF, 24, false},
         FrameConverter::Path::Table24,
         0x001F,
         {0xFF, 0x00, 0x00}},
        {"RGB888 packed MSB",
         {0xFF0000, 0xFF00, 0xFF, 24, true},
         FrameConverter::Path::Table24,
         0x001F,
         {0x00, 0x00, 0xFF}},
        {"RGB565 LSB copies",
         {0xF800, 0x07E0, 0x1F, 16, false},
         FrameConverter::Path::Copy,
         0x1234,
         {0x34, 0x12}},
        {"RGB565 MSB swaps",
         {0xF800, 0x07E0, 0x1F, 16, true},
         FrameConverter::Path::Table16,
         0x1234,
         {0x12, 0x34}},
        {"RGB555 white",
         {0x7C00, 0x03E0, 0x1F, 16, false},
         FrameConverter::Path::Table16,
         0xFFFF,
         {0xFF, 0x7F}},
        {"RGB555 green drops low bit",
         {0x7C00, 0x03E0, 0x1F, 16, false},
         FrameConverter::Path::Table16,
         0x07E0 & ~0x20,
         {0xE0, 0x03}},
        {"BGR565",
         {0x1F, 0x07E0, 0xF800, 16, false},
         FrameConverter::Path::Table16,
         0xF800,
         {0x1F, 0x00}},
        {"RGB332", {0xE0, 0x1C, 0x03, 8, false}, FrameConverter::Path::Table8, 0xFFE0, {0xFC}},
        {"x2RGB10",
         {0x3FF00000, 0xFFC00, 0x3FF, 32, false},
         FrameConverter::Path::Table32,
         0x8000,
         {0x00, 0x00, 0x00, 0x21}},  // red 0x10 -> 0x210 at bit 20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameConverter conv;
        ASSERT_EQ(conv.Init(c.layout), FrameConverter::Result::Ok);
        EXPECT_EQ(conv.path(), c.path);
        // The number of expected bytes doubles as the pixel size, so a new case must list every
        // byte of its pixel, unused ones included.
        const auto got = Convert1(conv, c.colour, static_cast<int>(c.bytes.size()));
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(got[i], c.bytes[i]) << "byte " << i;
        EXPECT_EQ(got[c.bytes.size()], 0xEE) << "wrote past the pixel";
    }
}

// Whole rows through the register path (blocks of sixteen, a last block that overlaps
// the one before, rows too short for a block) give what the general rule gives, for
// every 565 value, and write nothing past the row.
TEST(FrameConverter, XrgbRowsMatchTheGeneralRule) {
    const PixelLayout layout{0xFF0000, 0xFF00, 0xFF, 32, false};
    FrameConverter conv;
    ASSERT_EQ(conv.Init(layout), FrameConverter::Result::Ok);
    ASSERT_EQ(conv.path(), FrameConverter::Path::Xrgb8888);
    // The first width is 4099, or 256 blocks and 3 pixels, so its last block must overlap. 15 is
    // too short for a block, 16 is exactly one, 17 leaves one pixel over and 40 leaves eight.
    for (const int width : {65536 / 16 + 3, 15, 16, 17, 40}) {
        SCOPED_TRACE(width);
        // The rows are rounded up so that each width covers at least 65536 pixels: 4099 * 16 is
        // 65584. The extra pixel in `pitch` is a guard at the end of each row.
        const int rows = 65536 / width + 1, pitch = width + 1;
        std::vector<uint16_t> src(static_cast<size_t>(width) * static_cast<size_t>(rows));
        // The multiplier is odd, so modulo 65536 the first 65536 indices give every 16-bit value
        // exactly once, in scattered order. Neighbouring pixels thus differ, and a mix-up of
        // positions within a block shows.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 40503u);
        // No converted pixel can equal this filler, because the layout leaves the top byte zero.
        std::vector<uint32_t> dst(static_cast<size_t>(pitch) * static_cast<size_t>(rows),
                                  0xDEADBEEF);
        conv.Convert(src.data(), width, width, rows, reinterpret_cast<uint8_t*>(dst.data()),
                     pitch * 4);
        for (int y = 0; y < rows; ++y) {
            const uint32_t* row = dst.data() + static_cast<ptrdiff_t>(y) * pitch;
            for (int x = 0; x < width; ++x) {
                const uint16_t c = src[static_cast<size_t>(y * width + x)];
                // Reads whole uint32_t values, so the comparison with an LSB-first layout relies
                // on a little-endian host.
                ASSERT_EQ(row[x], PixelFor565(c, layout)) << std::hex << c;
            }
            ASSERT_EQ(row[width], 0xDEADBEEF) << "row " << y << " written past its end";
        }
    }
}

// Each entry breaks a different rule, or two at once. The last has sound, separate masks and fails
// only because its pixels are smaller than a byte.
TEST(FrameConverter, RefusesLayoutsItCannotWrite) {
    const PixelLayout cases[] = {
        {0, 0xFF00, 0xFF, 32, false},           // a missing channel
        {0xF0F000, 0xFF00, 0xFF, 32, false},    // holes, and overlapping green
        {0xFF0000, 0xFF0000, 0xFF, 32, false},  // overlap
        {0xFF0000, 0xFF00, 0xFF, 16, false},    // red does not fit in the pixel
        {0x7C00, 0x03E0, 0x1F, 15, false},      // no 15-bit pixels, only 15-bit depth
        {0x4, 0x2, 0x1, 4, false},
    };
    for (const PixelLayout& l : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << l.red_mask << "/" << l.green_mask << "/" << l.blue_mask
                     << " bpp " << std::dec << l.bits_per_pixel);
        // A fresh converter for each layout keeps an earlier Init from influencing the result.
        FrameConverter conv;
        EXPECT_EQ(conv.Init(l), FrameConverter::Result::Unsupported);
    }
}

// The source pitch counts pixels and the destination pitch counts bytes, hence 5 against 7 * 4.
// Row two must start at src[5] and dst[7]; ignoring the source pitch would pick up the padding
// value 1, which converts to 0x000008.
TEST(FrameConverter, HonoursBothPitches) {
    FrameConverter conv;
    ASSERT_EQ(conv.Init({0xFF0000, 0xFF00, 0xFF, 32, false}), FrameConverter::Result::Ok);
    // 3x2 frame in a 5-pixel pitch; 4 pixels of row padding in the destination.
    const uint16_t src[10] = {0xF800, 0x07E0, 0x001F, 1, 1, 0xFFFF, 0x0000, 0x8410, 1, 1};
    std::vector<uint32_t> dst(2 * 7, 0xDEADBEEF);
    conv.Convert(src, 5, 3, 2, reinterpret_cast<uint8_t*>(dst.data()), 7 * 4);
    // The fourth column is the first padding pixel of each row and must keep its filler.
    const uint32_t want[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xDEADBEEF,
                             0xFFFFFF, 0x000000, 0x848284, 0xDEADBEEF};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst[static_cast<size_t>(y * 7 + x)], want[y * 4 + x]) << x << "," << y;
}

}  // namespace
}  // namespace x11
