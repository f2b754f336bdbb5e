// Golden images: one 64x64 feature each, stored as binary PPM under tests/golden/.
// TT_UPDATE_GOLDEN=1 rewrites them; a mismatch writes the actual picture and a
// difference image next to the test binary (golden-out/).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "scene.h"

using namespace rastertest;

namespace {

// Tolerance: a pixel differs when one channel is off by more than one 5-bit step
// (8 in 8-bit units); at most this many such pixels are accepted.
constexpr int kMaxChannelDiff = 8;
constexpr int kMaxDifferingPixels = 4;

using Rgb = std::vector<unsigned char>;

// Converts 5-6-5 pixels to 8 bits per channel by repeating each channel's top bits in its low
// bits, so both ends of the range are exact: red 31 becomes 248 | 7 = 255 and 0 stays 0. A plain
// shift would stop at 248.
Rgb ToRgb(const Frame& f) {
    Rgb out;
    for (uint16_t c : f.color) {
        const unsigned r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        out.push_back(static_cast<unsigned char>(r << 3 | r >> 2));
        out.push_back(static_cast<unsigned char>(g << 2 | g >> 4));
        out.push_back(static_cast<unsigned char>(b << 3 | b >> 2));
    }
    return out;
}

bool WritePpm(const std::string& path, int w, int h, const Rgb& rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // The close comes first in the condition so that it also runs after a short write. Its result
    // counts because buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

// Succeeds only for a file of exactly w x h with maximum 255 and all its pixel bytes, so the
// caller can index both pictures with the same offsets.
bool ReadPpm(const std::string& path, int w, int h, Rgb* rgb) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int fw = 0, fh = 0, max = 0;
    // fgetc takes the single whitespace byte after the maximum. A trailing space in the scanf
    // format would also swallow leading pixel bytes that happen to look like whitespace.
    const bool header = std::fscanf(f, "P6 %d %d %d", &fw, &fh, &max) == 3 && std::fgetc(f) != EOF;
    rgb->assign(size_t(w) * h * 3, 0);
    const bool ok = header && fw == w && fh == h && max == 255 &&
                    std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
    std::fclose(f);
    return ok;
}

// The ASSERT macros return from this function only, not from the test that called it, so the tests
// call it as their last step.
void CompareWithGolden(const std::string& name, const Frame& f) {
    const Rgb actual = ToRgb(f);
    const std::string golden = std::string(TT_RASTER_GOLDEN_DIR) + "/" + name + ".ppm";
    const char* update = std::getenv("TT_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the image; nothing is compared in that run.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WritePpm(golden, f.width, f.height, actual)) << golden;
        return;
    }
    Rgb expected;
    ASSERT_TRUE(ReadPpm(golden, f.width, f.height, &expected)) << "missing " << golden;
    // Stays black where the pictures agree; the loop marks counted pixels red and smaller
    // differences dim green.
    Rgb diff(actual.size(), 0);
    int differing = 0, worst = 0;
    for (size_t p = 0; p < actual.size(); p += 3) {
        int d = 0;
        // The bytes promote to int, so the subtraction can go negative without wrapping. Taking
        // the largest channel counts a pixel once: differences of 3, 12 and 0 give 12, one
        // differing pixel.
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(actual[p + k] - expected[p + k]));
        worst = std::max(worst, d);
        if (d > kMaxChannelDiff) {
            ++differing;
            diff[p] = 255;
        } else if (d > 0) {
            diff[p + 1] = 128;
        }
    }
    if (differing > kMaxDifferingPixels) {
        const std::string dir = TT_RASTER_OUT_DIR;
        std::filesystem::create_directories(dir);
        WritePpm(dir + "/" + name + ".actual.ppm", f.width, f.height, actual);
        WritePpm(dir + "/" + name + ".diff.ppm", f.width, f.height, diff);
        ADD_FAILURE() << name << ": " << differing << " pixels differ by more than "
                      << kMaxChannelDiff << " (worst " << worst << "); see " << dir;
    }
}

// Members are destroyed in reverse order, so the frame and the texture go before the context.
struct Scene {
    std::unique_ptr<raster::Context, void (*)(raster::Context*)> ctx{raster::CreateContext(1),
                                                                     raster::DestroyContext};
    std::unique_ptr<raster::Texture, void (*)(raster::Texture*)> tex{nullptr,
                                                                     raster::DestroyTexture};
    Frame f;
    Scene() {
        // 8x8 checker of two colours with a coloured gradient, so texel order shows.
        std::vector<uint32_t> t(64 * 64);
        // Texel (8, 8) has an even cell sum and becomes 0xFF200020, while (8, 0) is white.
        // Coordinates times 4 reach at most 252, so neither spills into the next byte.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                t[size_t(y) * 64 + x] = ((x / 8 + y / 8) & 1)
                                            ? 0xFFFFFFFFu
                                            : 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4);
        tex.reset(raster::CreateTexture(64, 64, t.data()));
        raster::Clear(*ctx, f.target(), {0, 0, 64, 64, 0, 1},
                      raster::kClearColor | raster::kClearDepth, 0xFF203040, 1.0f);
    }
    // Under white ambient light the material's ambient colour sets the flat colour, or the tint of
    // a texture.
    raster::State Lit(float r, float g, float b) {
        raster::State s = raster::DefaultState(64, 64);
        s.ambient = 0xFFFFFFFF;
        s.material.ambient = {r, g, b, 1};
        return s;
    }
};

TEST(Golden, NearPlaneCrossing) {
    Scene sc;
    raster::State s = sc.Lit(1, 1, 1);
    s.cull = raster::Cull::None;
    s.texture = sc.tex.get();
    s.projection = PerspectiveFovLH(float(M_PI / 2), 1.0f, 1.0f, 100.0f);
    // The third corner lies behind the eye. Both edges to it run from z = 6 to -3 and meet the
    // near plane z = 1 at 5/9 of their length, where position and texture coordinates must be
    // interpolated.
    DrawTris(*sc.ctx, s, sc.f, {{-3, -1, 6, 0, 0}, {3, -1, 6, 2, 0}, {0.5f, -1, -3, 1, 3}});
    CompareWithGolden("near_plane_crossing", sc.f);
}

// With depth off, a gap along the common edge shows the clear colour and a pixel covered twice
// takes the second colour. Culling stays at its default, so both triangles are wound the same way.
TEST(Golden, SharedEdge) {
    Scene sc;
    raster::State s = sc.Lit(1, 0.5f, 0);
    s.depthEnable = false;
    const Frame& f = sc.f;
    DrawTris(*sc.ctx, s, sc.f, {Screen(f, 5.5f, 3.25f), Screen(f, 58, 12.5f), Screen(f, 20, 60)});
    // Assigning a new state also resets depthEnable, so it has to be switched off again.
    s = sc.Lit(0, 0.5f, 1);
    s.depthEnable = false;
    DrawTris(*sc.ctx, s, sc.f, {Screen(f, 58, 12.5f), Screen(f, 61, 62), Screen(f, 20, 60)});
    CompareWithGolden("shared_edge", sc.f);
}

TEST(Golden, PerspectiveTexturedQuad) {
    Scene sc;
    raster::State s = sc.Lit(1, 1, 1);
    s.cull = raster::Cull::None;
    s.texture = sc.tex.get();
    s.projection = PerspectiveFovLH(float(M_PI / 2), 1.0f, 0.5f, 100.0f);
    // Depth runs from 4 at the top to 0 at the bottom, so the part below y = -0.75 falls before
    // the near plane at 0.5 and is clipped. The coordinates run from 0 to 2, repeating the texture
    // twice each way.
    auto V = [](float x, float y) { return Vertex{x, y, 2 + 2 * y, (x + 1), (1 - y)}; };
    DrawTris(*sc.ctx, s, sc.f, {V(-1, 1), V(1, 1), V(-1, -1), V(1, 1), V(1, -1), V(-1, -1)});
    CompareWithGolden("slanted_textured_quad", sc.f);
}

TEST(Golden, DepthOverlap) {
    Scene sc;
    const Frame& f = sc.f;
    raster::State s = sc.Lit(1, 0.2f, 0.2f);
    s.cull = raster::Cull::None;
    // Two triangles that pass through each other along a slanted line.
    DrawTris(*sc.ctx, s, sc.f,
             {Screen(f, 4, 6, 0.2f), Screen(f, 60, 10, 0.8f), Screen(f, 10, 58, 0.2f)});
    // Green is nearer on the right (0.3) and farther on the left (0.7), the reverse of red, so the
    // winner must be chosen per pixel, not by draw order.
    s = sc.Lit(0.2f, 1, 0.2f);
    s.cull = raster::Cull::None;
    DrawTris(*sc.ctx, s, sc.f,
             {Screen(f, 56, 4, 0.3f), Screen(f, 58, 60, 0.3f), Screen(f, 2, 30, 0.7f)});
    CompareWithGolden("depth_overlap", sc.f);
}

}  // namespace
