// Resize(): the tent filter's values along each axis, wrap at the edges, exact copies of an
// axis that keeps its length, and refused arguments.
#include <gtest/gtest.h>

#include <random>

#include "image/image.h"

namespace image {
namespace {

// w x h image whose red channel is ramp[x], green ramp[y], blue 7, alpha `alpha`.
Image Ramps(const std::vector<uint32_t>& xs, const std::vector<uint32_t>& ys, uint32_t alpha) {
    Image img;
    img.width = static_cast<int>(xs.size());
    img.height = static_cast<int>(ys.size());
    img.hasAlpha = alpha != 255;
    for (uint32_t y : ys)
        for (uint32_t x : xs) img.argb.push_back(alpha << 24 | x << 16 | y << 8 | 7);
    return img;
}

TEST(Resize, TentValuesAlongEachAxis) {
    struct Case {
        const char* name;
        std::vector<uint32_t> src;  // one ramp, used along x (red) and along y (green)
        int dstLen;
        std::vector<uint32_t> want;
    } cases[] = {
        // enlarging 3 -> 4: c = -0.125, 0.625, 1.375, 2.125; the first and last texels
        // take 1/8 of the opposite edge
        {"3 to 4", {0, 80, 160}, 4, {20, 50, 110, 140}},
        // 2 -> 4: c = -0.25, 0.25, 0.75, 1.25
        {"2 to 4", {0, 200}, 4, {50, 50, 150, 150}},
        // 1 -> 2: one texel everywhere
        {"1 to 2", {90}, 2, {90, 90}},
        // reducing 4 -> 2: tent of radius 2 at c = 0.5, 2.5, weights 1/8, 3/8, 3/8, 1/8
        {"4 to 2", {0, 40, 80, 120}, 2, {40, 80}},
        // 5 -> 5: the same texels
        {"same length", {1, 2, 3, 4, 5}, 5, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both axes at once: red varies along x only, green along y only.
        const Image src = Ramps(c.src, c.src, 200);
        Image out;
        ASSERT_TRUE(Resize(src, c.dstLen, c.dstLen, &out));
        ASSERT_EQ(out.width, c.dstLen);
        ASSERT_EQ(out.height, c.dstLen);
        EXPECT_TRUE(out.hasAlpha);
        for (int y = 0; y < c.dstLen; ++y)
            for (int x = 0; x < c.dstLen; ++x) {
                const uint32_t t = out.argb[static_cast<size_t>(y * c.dstLen + x)];
                EXPECT_EQ(t, 200u << 24 | c.want[x] << 16 | c.want[y] << 8 | 7)
                    << std::hex << t << " at " << std::dec << x << "," << y;
            }
    }
}

// A constant image stays constant at any size (the weights sum to 1), alpha included.
TEST(Resize, ConstantStaysConstant) {
    for (uint32_t value : {0xFFFFFFFFu, 0x80402010u, 0x00000000u}) {
        Image src;
        src.width = 5;
        src.height = 3;
        src.argb.assign(15, value);
        for (auto [w, h] : {std::pair{8, 4}, {2, 1}, {13, 16}}) {
            Image out;
            ASSERT_TRUE(Resize(src, w, h, &out));
            EXPECT_EQ(out.argb, std::vector<uint32_t>(size_t(w) * h, value)) << w << "x" << h;
        }
    }
}

// Only the axis that changes is filtered: every column of a 7x3 -> 7x4 result is the
// vertical resampling of that column alone, bit for bit whatever its neighbours.
TEST(Resize, AxisKeepingItsLengthIsExact) {
    std::mt19937 rng(5);
    Image src;
    src.width = 7;
    src.height = 3;
    for (int i = 0; i < 21; ++i) src.argb.push_back(static_cast<uint32_t>(rng()));
    Image out;
    ASSERT_TRUE(Resize(src, 7, 4, &out));
    for (int x = 0; x < 7; ++x) {
        Image column;
        column.width = 1;
        column.height = 3;
        for (int y = 0; y < 3; ++y) column.argb.push_back(src.argb[static_cast<size_t>(y * 7 + x)]);
        Image want;
        ASSERT_TRUE(Resize(column, 1, 4, &want));
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(out.argb[static_cast<size_t>(y * 7 + x)], want.argb[y]);
    }
    Image same;
    ASSERT_TRUE(Resize(src, 7, 3, &same));
    EXPECT_EQ(same.argb, src.argb);
}

TEST(Resize, RefusedArguments) {
    Image src;
    src.width = 2;
    src.height = 2;
    src.argb.assign(4, 0xFF00FF00u);
    Image bad = src;
    bad.argb.pop_back();
    struct Case {
        const char* name;
        const Image& src;
        int w, h;
    } cases[] = {
        {"zero width", src, 0, 4},
        {"negative height", src, 4, -1},
        {"wider than the largest image", src, kMaxDimension + 1, 1},
        {"more texels than the largest image", src, kMaxDimension, kMaxDimension},
        {"texels missing from the source", bad, 4, 4},
        {"empty source", Image{}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image out;
        out.width = 9;
        out.argb.assign(3, 1);
        EXPECT_FALSE(Resize(c.src, c.w, c.h, &out));
        EXPECT_EQ(out.width, 0);
        EXPECT_TRUE(out.argb.empty());
    }
    EXPECT_FALSE(Resize(src, 4, 4, nullptr));
    // In place: the result replaces the source.
    Image self = src;
    ASSERT_TRUE(Resize(self, 4, 4, &self));
    EXPECT_EQ(self.argb, std::vector<uint32_t>(16, 0xFF00FF00u));
}

}  // namespace
}  // namespace image
