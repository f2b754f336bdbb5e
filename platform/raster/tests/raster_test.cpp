// Pipeline rules on small scenes whose screen positions are exact: fill rule, culling,
// clipping, depth, texturing, colour conversion, hostile vertex and index data, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include "../src/internal.h"
#include "../src/pool.h"
#include "scene.h"

using namespace rastertest;

namespace {

struct ContextDeleter {
    void operator()(raster::Context* c) const { raster::DestroyContext(c); }
};
using ContextPtr = std::unique_ptr<raster::Context, ContextDeleter>;
ContextPtr MakeContext(unsigned threads = 1) { return ContextPtr(raster::CreateContext(threads)); }

struct TextureDeleter {
    void operator()(raster::Texture* t) const { raster::DestroyTexture(t); }
};
using TexturePtr = std::unique_ptr<raster::Texture, TextureDeleter>;

// Each triangle drawn alone into a fresh frame; returns how often each pixel was written.
std::vector<int> Coverage(raster::Context& ctx, const std::vector<Vertex>& tris, int w = 64,
                          int h = 64, raster::Cull cull = raster::Cull::None) {
    std::vector<int> count(size_t(w) * h, 0);
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        Frame f(w, h);
        raster::State s = FlatState(f);
        s.cull = cull;
        s.depthEnable = false;
        DrawTris(ctx, s, f, {tris[t], tris[t + 1], tris[t + 2]});
        for (size_t i = 0; i < count.size(); ++i) count[i] += f.color[i] == 0xFFFF;
    }
    return count;
}

int Total(const std::vector<int>& c) {
    int n = 0;
    for (int v : c) n += v;
    return n;
}

// ---- Fill rule ------------------------------------------------------------------------

TEST(FillRule, DocumentedExamples) {
    auto ctx = MakeContext();
    Frame f;
    auto P = [&](float x, float y) { return Screen(f, x, y); };
    struct Case {
        const char* name;
        std::vector<Vertex> tris;
        int expected;
    } cases[] = {
        {"upper right of the square", {P(0, 0), P(5, 0), P(5, 5)}, 15},
        {"lower left of the square", {P(0, 5), P(0, 0), P(5, 5)}, 10},
        {"right triangle, legs on centres", {P(0, 0), P(4, 0), P(0, 4)}, 10},
        {"sliver between centres", {P(0.2f, 0.2f), P(0.8f, 0.2f), P(0.5f, 0.8f)}, 0},
        {"degenerate", {P(0, 0), P(10, 10), P(20, 20)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Total(Coverage(*ctx, c.tris)), c.expected);
    }
}

TEST(FillRule, AxisSquareFillsItsPixelsOnce) {
    auto ctx = MakeContext();
    Frame f;
    auto P = [&](float x, float y) { return Screen(f, x, y); };
    const auto cov = Coverage(*ctx, {P(0, 0), P(5, 0), P(5, 5), P(0, 5), P(0, 0), P(5, 5)});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(cov[size_t(y) * 64 + x], (x < 5 && y < 5) ? 1 : 0) << x << "," << y;
}

// A jittered grid of triangles sharing every inner edge, and a fan around a centre:
// each pixel whose centre lies inside the outline is written exactly once.
TEST(FillRule, SharedEdgesCoverEachPixelOnce) {
    auto ctx = MakeContext();
    Frame f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-1.3f, 1.3f);
    const int n = 6;
    const float x0 = 2.3f, y0 = 3.7f, step = 9.5f;
    std::vector<float> gx((n + 1) * (n + 1)), gy(gx.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const bool inner = i > 0 && i < n && j > 0 && j < n;
            // Snap inner points to a few exact pixel centres too, to exercise ties.
            float jx = inner ? jitter(rng) : 0.0f, jy = inner ? jitter(rng) : 0.0f;
            if (inner && (i + j) % 3 == 0) {
                jx = std::round(x0 + i * step) - (x0 + i * step);
                jy = std::round(y0 + j * step) - (y0 + j * step);
            }
            gx[j * (n + 1) + i] = x0 + i * step + jx;
            gy[j * (n + 1) + i] = y0 + j * step + jy;
        }
    std::vector<Vertex> tris;
    auto V = [&](int i, int j) { return Screen(f, gx[j * (n + 1) + i], gy[j * (n + 1) + i]); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Alternate the diagonal so edges of all slopes appear.
            if ((i + j) & 1) {
                tris.insert(tris.end(), {V(i, j), V(i + 1, j), V(i + 1, j + 1)});
                tris.insert(tris.end(), {V(i, j), V(i + 1, j + 1), V(i, j + 1)});
            } else {
                tris.insert(tris.end(), {V(i, j), V(i + 1, j), V(i, j + 1)});
                tris.insert(tris.end(), {V(i + 1, j), V(i + 1, j + 1), V(i, j + 1)});
            }
        }
    const auto cov = Coverage(*ctx, tris);
    const float x1 = x0 + n * step, y1 = y0 + n * step;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x > x0 && x < x1 && y > y0 && y < y1;
            ASSERT_EQ(cov[size_t(y) * 64 + x], inside ? 1 : 0) << x << "," << y;
        }

    // Fan of 16 triangles around a centre on a pixel centre; rim on a circle.
    std::vector<Vertex> fan;
    const float cx = 32, cy = 31, r = 25;
    const int k = 16;
    for (int i = 0; i < k; ++i) {
        const double a0 = 2 * M_PI * i / k, a1 = 2 * M_PI * (i + 1) / k;
        fan.push_back(Screen(f, cx, cy));
        fan.push_back(Screen(f, cx + r * float(std::cos(a0)), cy + r * float(std::sin(a0))));
        fan.push_back(Screen(f, cx + r * float(std::cos(a1)), cy + r * float(std::sin(a1))));
    }
    const auto fc = Coverage(*ctx, fan);
    const float inner = r * float(std::cos(M_PI / k)) - 1.0f;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int c = fc[size_t(y) * 64 + x];
            ASSERT_LE(c, 1) << x << "," << y;
            if (std::hypot(x - cx, y - cy) < inner) {
                ASSERT_EQ(c, 1) << x << "," << y;
            }
            if (std::hypot(x - cx, y - cy) > r) {
                ASSERT_EQ(c, 0) << x << "," << y;
            }
        }
}

// Whether pixel centre (i, j) is covered: exact edge functions over the vertices in
// 1/256 pixel, top-left rule, either winding.
bool ReferenceCovers(const int64_t (&x)[3], const int64_t (&y)[3], int i, int j) {
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return false;
    const int order[3] = {0, area > 0 ? 1 : 2, area > 0 ? 2 : 1};
    for (int e = 0; e < 3; ++e) {
        const int a = order[e], b = order[(e + 1) % 3];
        const int64_t dx = x[b] - x[a], dy = y[b] - y[a];
        const int64_t f = (256 * int64_t(j) - y[a]) * dx - (256 * int64_t(i) - x[a]) * dy;
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        if (f < 0 || (f == 0 && !topLeft)) return false;
    }
    return true;
}

// Random triangles on the 1/256 grid: specks, small ones, slivers, ones wider or taller
// than the small-triangle path takes, corners on pixel centres, parts outside the frame.
// Every pixel is covered exactly when the exact edge functions say so.
TEST(FillRule, RandomTrianglesMatchExactEdgeFunctions) {
    auto ctx = MakeContext();
    Frame f;
    std::mt19937 rng(11);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int t = 0; t < 3000; ++t) {
        const int kind = t % 5;
        const int reach = kind == 0 ? 256 : kind == 1 ? 8 * 256 : kind == 2 ? 20 * 256 : 40 * 256;
        int64_t x[3], y[3];
        const int cx = uniform(-4 * 256, 68 * 256), cy = uniform(-4 * 256, 68 * 256);
        for (int v = 0; v < 3; ++v) {
            x[v] = cx + uniform(-reach, reach);
            y[v] = cy + uniform(-reach, reach);
            if (kind == 4) {  // sliver: the third corner close to the first edge
                x[2] = (x[0] + x[1]) / 2 + uniform(-40, 40);
                y[2] = (y[0] + y[1]) / 2 + uniform(-40, 40);
            }
            if (t % 3 == 0) {  // corners on pixel centres: ties on edges
                x[v] &= ~int64_t(255);
                y[v] &= ~int64_t(255);
            }
        }
        std::vector<Vertex> tri;
        for (int v = 0; v < 3; ++v)
            tri.push_back(Screen(f, float(x[v]) / 256.0f, float(y[v]) / 256.0f));
        const auto cov = Coverage(*ctx, tri);
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(cov[size_t(j) * 64 + i], ReferenceCovers(x, y, i, j) ? 1 : 0)
                    << "triangle " << t << " pixel " << i << "," << j;
    }
}

// ---- Culling and clipping ---------------------------------------------------------------

TEST(Cull, WindingOnScreenDecides) {
    auto ctx = MakeContext();
    Frame f;
    const std::vector<Vertex> cw = {Screen(f, 4, 4), Screen(f, 20, 4), Screen(f, 4, 20)};
    const std::vector<Vertex> ccw = {cw[0], cw[2], cw[1]};
    struct Case {
        raster::Cull cull;
        bool drawsCw, drawsCcw;
    } cases[] = {{raster::Cull::CounterClockwise, true, false},
                 {raster::Cull::Clockwise, false, true},
                 {raster::Cull::None, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cull));
        EXPECT_EQ(Total(Coverage(*ctx, cw, 64, 64, c.cull)) > 0, c.drawsCw);
        EXPECT_EQ(Total(Coverage(*ctx, ccw, 64, 64, c.cull)) > 0, c.drawsCcw);
    }
}

// A floor triangle reaching behind the eye: the part in front is drawn (a trapezoid
// between view depths 1 and 2), nothing is drawn above the horizon of that part.
TEST(Clip, NearPlaneCrossingIsClippedNotDropped) {
    auto ctx = MakeContext();
    Frame f;
    raster::State s = FlatState(f);
    s.cull = raster::Cull::None;
    s.projection = PerspectiveFovLH(float(M_PI / 2), 1.0f, 1.0f, 100.0f);
    DrawTris(*ctx, s, f, {{-1, -1, 2, 0, 0}, {1, -1, 2, 0, 0}, {0, -1, -2, 0, 0}});
    // Visible part in NDC: (-0.5,-0.5) (0.5,-0.5) (0.75,-1) (-0.75,-1) -> rows 48..63.
    int covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool on = f.at(x, y) == 0xFFFF;
            covered += on;
            if (y < 48) {
                ASSERT_FALSE(on) << x << "," << y;
            }
        }
    EXPECT_TRUE(f.at(32, 56) == 0xFFFF && f.at(12, 62) == 0xFFFF && f.at(52, 62) == 0xFFFF);
    EXPECT_FALSE(f.at(4, 60) == 0xFFFF || f.at(60, 60) == 0xFFFF);
    EXPECT_NEAR(covered, 640, 40);
}

// Clipped triangles make more set-ups than a job reserves for its triangles, so the
// set-up list grows in the middle of the job; vertex colours then move with their
// set-ups. One draw of 300 triangles, each crossing the near plane (two set-ups each),
// against the same triangles in draws of 50 (lists that never grow).
TEST(Clip, VertexColoursSurviveTheSetupListGrowing) {
    std::mt19937 rng(3);
    std::vector<ColorVertex> verts;
    std::vector<uint16_t> idx;
    for (int t = 0; t < 300; ++t) {
        const float x = -1.0f + 0.0065f * float(t);
        for (const ColorVertex& v : {ColorVertex{x, -1, 2, 0}, ColorVertex{x + 0.1f, -1, 2, 0},
                                     ColorVertex{x + 0.05f, -1, -2, 0}}) {
            idx.push_back(static_cast<uint16_t>(verts.size()));
            verts.push_back(v);
            verts.back().diffuse = 0xFF000000u | (uint32_t(rng()) & 0xFFFFFF);
        }
    }
    std::vector<uint16_t> pictures[2];
    for (int split = 0; split < 2; ++split) {
        auto ctx = MakeContext();
        Frame f;
        raster::State s = FlatState(f);
        s.cull = raster::Cull::None;
        s.projection = PerspectiveFovLH(float(M_PI / 2), 1.0f, 1.0f, 100.0f);
        const size_t per = split ? 150 : idx.size();  // indices per draw
        for (size_t i = 0; i < idx.size(); i += per)
            Draw(*ctx, s, f, verts,
                 std::vector<uint16_t>(idx.begin() + long(i), idx.begin() + long(i + per)),
                 ColorLayout());
        pictures[split] = f.color;
        pictures[split].insert(pictures[split].end(), f.depth.begin(), f.depth.end());
        EXPECT_GT(f.width * f.height - f.count(0), 500);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

TEST(Clip, FarPlaneAndGuardBand) {
    auto ctx = MakeContext();
    // A triangle far larger than any guard band still fills exactly the viewport.
    {
        Frame f;
        raster::State s = FlatState(f);
        s.cull = raster::Cull::None;
        DrawTris(*ctx, s, f,
                 {{-1e7f, -1e7f, 0.5f, 0, 0}, {1e7f, -1e7f, 0.5f, 0, 0}, {0, 1e7f, 0.5f, 0, 0}});
        EXPECT_EQ(f.count(0xFFFF), 64 * 64);
    }
    // z > w (beyond the far plane) is clipped away: only the near half is drawn.
    {
        Frame f;
        raster::State s = FlatState(f);
        s.cull = raster::Cull::None;
        DrawTris(*ctx, s, f,
                 {Screen(f, 0, 0, 0.5f), Screen(f, 64, 0, 0.5f), Screen(f, 0, 64, 1.5f),
                  Screen(f, 64, 0, 0.5f), Screen(f, 64, 64, 1.5f), Screen(f, 0, 64, 1.5f)});
        // z = 0.5 + y/64 crosses 1 at y = 32.
        EXPECT_EQ(f.at(10, 31), 0xFFFF);
        EXPECT_EQ(f.at(10, 33), 0);
        EXPECT_NEAR(f.count(0xFFFF), 64 * 32, 64);
    }
}

// ---- Depth --------------------------------------------------------------------------------

TEST(Depth, StoredValueIsRoundedD16) {
    auto ctx = MakeContext();
    struct Case {
        float z;
        uint16_t stored;
    } cases[] = {{0.0f, 0},
                 {1.0f, 0xFFFF},
                 {0.5f, 32768},
                 {-0.25f, 0},
                 {100.0f / 65535, 100},
                 {100.4f / 65535, 100},
                 {100.6f / 65535, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        Frame f;
        raster::State s = FlatState(f);
        s.depthFunc = raster::Compare::Always;
        // Clipping keeps z >= 0; z < 0 must be clipped, so use a quad within range
        // except for the negative case, which must draw nothing.
        DrawTris(*ctx, s, f, {Screen(f, 0, 0, c.z), Screen(f, 64, 0, c.z), Screen(f, 0, 64, c.z)});
        if (c.z < 0) {
            EXPECT_EQ(f.depthAt(5, 5), 0xFFFF);
        } else {
            EXPECT_EQ(f.depthAt(5, 5), c.stored);
        }
    }
}

TEST(Depth, CompareFunctionsOnNeighbouringD16Steps) {
    auto ctx = MakeContext();
    using C = raster::Compare;
    // Stored 1000; incoming 999, 1000, 1001 (one D16 step either side).
    struct Case {
        C func;
        bool less, equal, greater;
    } cases[] = {{C::Never, false, false, false},      {C::Less, true, false, false},
                 {C::Equal, false, true, false},       {C::LessEqual, true, true, false},
                 {C::Greater, false, false, true},     {C::NotEqual, true, false, true},
                 {C::GreaterEqual, false, true, true}, {C::Always, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.func));
        const int incoming[3] = {999, 1000, 1001};
        const bool expect[3] = {c.less, c.equal, c.greater};
        for (int k = 0; k < 3; ++k) {
            Frame f;
            raster::Context& cx = *ctx;
            raster::Clear(cx, f.target(), {0, 0, 64, 64, 0, 1}, raster::kClearDepth, 0,
                          1000.0f / 65535);
            raster::State s = FlatState(f);
            s.depthFunc = c.func;
            const float z = float(incoming[k]) / 65535;
            DrawTris(cx, s, f, {Screen(f, 0, 0, z), Screen(f, 64, 0, z), Screen(f, 0, 64, z)});
            EXPECT_EQ(f.at(3, 3) == 0xFFFF, expect[k]) << incoming[k];
            EXPECT_EQ(f.depthAt(3, 3), expect[k] ? incoming[k] : 1000);
        }
    }
    // Depth disabled: no test, no write. Write disabled: test but keep the value.
    Frame f;
    raster::Clear(*ctx, f.target(), {0, 0, 64, 64, 0, 1}, raster::kClearDepth, 0, 0.0f);
    raster::State s = FlatState(f);
    s.depthEnable = false;
    DrawTris(*ctx, s, f, {Screen(f, 0, 0, 0.5f), Screen(f, 64, 0, 0.5f), Screen(f, 0, 64, 0.5f)});
    EXPECT_EQ(f.at(3, 3), 0xFFFF);
    EXPECT_EQ(f.depthAt(3, 3), 0);
    Frame g;
    s = FlatState(g);
    s.depthWrite = false;
    DrawTris(*ctx, s, g, {Screen(g, 0, 0, 0.5f), Screen(g, 64, 0, 0.5f), Screen(g, 0, 64, 0.5f)});
    EXPECT_EQ(g.at(3, 3), 0xFFFF);
    EXPECT_EQ(g.depthAt(3, 3), 0xFFFF);
}

// Two slanted planes one D16 step apart, drawn far one last: the near one stays.
TEST(Depth, PlanesOneStepApartKeepTheirOrder) {
    auto ctx = MakeContext();
    Frame f;
    raster::State s = raster::DefaultState(64, 64);
    s.lighting = true;
    s.ambient = 0xFFFFFFFF;
    auto quad = [&](float z0, float z1) {
        return std::vector<Vertex>{Screen(f, 0, 0, z0),   Screen(f, 64, 0, z1),
                                   Screen(f, 0, 64, z0),  Screen(f, 64, 0, z1),
                                   Screen(f, 64, 64, z1), Screen(f, 0, 64, z0)};
    };
    const float step = 1.0f / 65535;
    s.material.ambient = {1, 0, 0, 1};  // near plane red
    DrawTris(*ctx, s, f, quad(0.3f, 0.7f));
    s.material.ambient = {0, 0, 1, 1};  // far plane blue, one step behind
    DrawTris(*ctx, s, f, quad(0.3f + step, 0.7f + step));
    EXPECT_EQ(f.count(0xF800), 64 * 64);
}

// ---- Texturing and colour -----------------------------------------------------------------

// Quad on the plane z = 2 + y (view space) under a perspective projection; the texel at a
// pixel must be the one the exact ray-plane intersection gives.
TEST(Texture, PerspectiveCorrectOnSlantedQuad) {
    auto ctx = MakeContext();
    const int tw = 16, th = 16;
    auto texels = CodedTexels(tw, th);
    TexturePtr tex(raster::CreateTexture(tw, th, texels.data()));
    ASSERT_TRUE(tex);
    Frame f;
    raster::State s = FlatState(f);
    s.cull = raster::Cull::None;
    s.texture = tex.get();
    s.projection = PerspectiveFovLH(float(M_PI / 2), 1.0f, 0.5f, 100.0f);
    // Corners (x, y, z = 2 + 2y) with y in [-1, 1]: u = (x+1)/2, v = (1-y)/2.
    auto V = [](float x, float y) { return Vertex{x, y, 2 + 2 * y, (x + 1) / 2, (1 - y) / 2}; };
    DrawTris(*ctx, s, f, {V(-1, 1), V(1, 1), V(-1, -1), V(1, 1), V(1, -1), V(-1, -1)});
    int checked = 0;
    for (int py = 2; py < 64; py += 5)
        for (int px = 2; px < 64; px += 5) {
            // Ray through the pixel centre: view dir (xn, yn, 1) with fov 90, aspect 1.
            const double xn = (px - 32.0) / 32.0, yn = (32.0 - py) / 32.0;
            // Plane z = 2 + 2y, point t*(xn, yn, 1): t = 2 + 2 t yn -> t = 2 / (1 - 2 yn).
            if (1 - 2 * yn <= 0) continue;
            const double t = 2 / (1 - 2 * yn);
            const double x = t * xn, y = t * yn;
            if (x < -1 || x > 1 || y < -1 || y > 1) continue;
            const double u = (x + 1) / 2 * tw, v = (1 - y) / 2 * th;
            if (std::fabs(u - std::round(u)) < 0.02 || std::fabs(v - std::round(v)) < 0.02)
                continue;  // too close to a texel boundary to call
            SCOPED_TRACE(testing::Message() << px << "," << py);
            const uint16_t c = f.at(px, py);
            EXPECT_EQ(DecodeI(c, tw), std::min(int(u), tw - 1));
            EXPECT_EQ(DecodeJ(c, th), std::min(int(v), th - 1));
            ++checked;
        }
    EXPECT_GT(checked, 40);
}

// Screen-aligned quad with u running from -1.5 to 2.5 (and v likewise): wrap repeats the
// texture with a non-negative modulo, for power-of-two and other sizes.
TEST(Texture, WrapAddressingOutsideUnitRange) {
    auto ctx = MakeContext();
    for (int size : {4, 3}) {
        SCOPED_TRACE(size);
        auto texels = CodedTexels(size, size);
        TexturePtr tex(raster::CreateTexture(size, size, texels.data()));
        ASSERT_TRUE(tex);
        EXPECT_EQ(raster::TextureTexel(*tex, size - 1, 1), texels[size + size - 1]);
        Frame f;
        raster::State s = FlatState(f);
        s.texture = tex.get();
        // Pixel centre x maps to u = -1.5 + 4 (x + 0.5) / 64 with the quad on (-0.5, 63.5).
        auto V = [&](float x, float y) {
            return Screen(f, x, y, 0.5f, -1.5f + 4 * (x + 0.5f) / 64, -1.5f + 4 * (y + 0.5f) / 64);
        };
        DrawTris(*ctx, s, f,
                 {V(-0.5f, -0.5f), V(63.5f, -0.5f), V(-0.5f, 63.5f), V(63.5f, -0.5f),
                  V(63.5f, 63.5f), V(-0.5f, 63.5f)});
        for (int y = 1; y < 64; y += 3)
            for (int x = 1; x < 64; x += 3) {
                const double u = -1.5 + 4 * (x + 0.5) / 64, v = -1.5 + 4 * (y + 0.5) / 64;
                const int i = ((int(std::floor(u * size)) % size) + size) % size;
                const int j = ((int(std::floor(v * size)) % size) + size) % size;
                ASSERT_EQ(DecodeI(f.at(x, y), size), i) << x << "," << y;
                ASSERT_EQ(DecodeJ(f.at(x, y), size), j) << x << "," << y;
            }
    }
}

TEST(Color, LitAndVertexColoursRoundTo565) {
    auto ctx = MakeContext();
    const auto tri = [&](const Frame& f) {
        return std::vector<Vertex>{Screen(f, 0, 0), Screen(f, 64, 0), Screen(f, 0, 64)};
    };
    struct Case {
        const char* name;
        bool lighting;
        raster::Material material;
        uint32_t ambient;
        uint16_t expected;
    } cases[] = {
        // emissive + ambient_mat * G, clamped; round to nearest (truncation gives 14 green).
        {"documented rounding example",
         true,
         {{0, 0, 0, 1}, {0.62745f, 0.23529f, 0.07843f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
         0xFFFFFFFF,
         uint16_t(19 << 11 | 15 << 5 | 2)},
        {"emissive plus half ambient",
         true,
         {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0.25f, 0, 0.5f, 0}, 0},
         0xFF808080,
         uint16_t(23 << 11 | 32 << 5 | 31)},
        {"clamped above one and below zero",
         true,
         {{0, 0, 0, 1}, {2, -1, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
         0xFFFFFFFF,
         uint16_t(31 << 11)},
        {"no ambient light: black",
         true,
         {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
         0,
         0},
        {"lighting off, no diffuse: white", false, {}, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        raster::State s = raster::DefaultState(64, 64);
        s.lighting = c.lighting;
        s.material = c.material;
        s.ambient = c.ambient;
        DrawTris(*ctx, s, f, tri(f));
        EXPECT_EQ(f.at(2, 2), c.expected);
    }
    // Lighting off with a vertex diffuse: the vertex colour. Lighting on ignores it.
    for (bool lighting : {false, true}) {
        Frame f;
        raster::State s = raster::DefaultState(64, 64);
        s.lighting = lighting;
        s.ambient = 0xFFFFFFFF;
        s.material.ambient = {0, 1, 0, 1};
        const uint32_t c = 0xFF204080;
        std::vector<ColorVertex> v = {{-1, 1, 0.5f, c}, {1, 1, 0.5f, c}, {-1, -1, 0.5f, c}};
        Draw(*ctx, s, f, v, {0, 1, 2}, ColorLayout());
        // 0x20, 0x40, 0x80 -> floor(c * 31 + 0.5) = 4, floor(c * 63 + 0.5) = 16, 16.
        EXPECT_EQ(f.at(2, 2), lighting ? 0x07E0 : (4 << 11 | 16 << 5 | 16));
    }
}

TEST(Color, ClearConvertsAndStaysInTheViewport) {
    auto ctx = MakeContext();
    struct Case {
        uint32_t argb;
        uint16_t expected;
    } cases[] = {{0xFF000000, 0}, {0xFFFFFFFF, 0xFFFF}, {0x00FF0000, 0xF800}, {0xFF0A1428, 0x08A5}};
    for (const Case& c : cases) {
        Frame f;
        std::fill(f.color.begin(), f.color.end(), 0x1234);
        std::fill(f.depth.begin(), f.depth.end(), 0x1234);
        raster::Clear(*ctx, f.target(), {8, 4, 16, 20, 0, 1},
                      raster::kClearColor | raster::kClearDepth, c.argb, 1.0f);
        raster::Finish(*ctx);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool in = x >= 8 && x < 24 && y >= 4 && y < 24;
                ASSERT_EQ(f.at(x, y), in ? c.expected : 0x1234) << std::hex << c.argb;
                ASSERT_EQ(f.depthAt(x, y), in ? 0xFFFF : 0x1234);
            }
    }
}

// ---- Hostile vertex and index data ----------------------------------------------------------

TEST(Hostile, NonFiniteVerticesDropTheirTriangles) {
    auto ctx = MakeContext();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        Frame f;
        raster::State s = FlatState(f);
        s.cull = raster::Cull::None;
        std::vector<Vertex> v = {Screen(f, 0, 0),   Screen(f, 30, 0),  Screen(f, 0, 30),
                                 Screen(f, 40, 40), Screen(f, 60, 40), Screen(f, 40, 60)};
        v[1].x = bad;
        DrawTris(*ctx, s, f, v);
        EXPECT_EQ(f.at(3, 3), 0);
        EXPECT_EQ(f.at(42, 42), 0xFFFF);
        // Bad texture coordinates and matrices draw something or nothing, never crash.
        std::vector<uint32_t> texels(4, 0xFFFFFFFF);
        TexturePtr tex(raster::CreateTexture(2, 2, texels.data()));
        s.texture = tex.get();
        for (Vertex& p : v) p.u = bad;
        DrawTris(*ctx, s, f, v);
        s.world.m[0][0] = bad;
        DrawTris(*ctx, s, f, v);
    }
}

TEST(Hostile, IndicesPastTheVerticesDropTheirTriangles) {
    auto ctx = MakeContext();
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        Frame f;
        raster::State s = FlatState(f);
        // Exactly sized heap buffers, so an over-read shows under the address sanitizer.
        std::vector<Vertex> v = {Screen(f, 0, 0),   Screen(f, 30, 0),  Screen(f, 0, 30),
                                 Screen(f, 40, 40), Screen(f, 60, 40), Screen(f, 40, 60)};
        const std::vector<uint32_t> idx = {0, 1, 6, 3, 4, 5, 0xFFFFFFFFu, 0, 1};
        std::vector<uint16_t> idx16(idx.begin(), idx.end());
        raster::DrawCall call{};
        call.vertices = v.data();
        call.vertexCount = uint32_t(v.size());
        call.layout = TexturedLayout();
        if (wide)
            call.indices32 = idx.data();
        else
            call.indices16 = idx16.data();
        call.triangleCount = 3;
        raster::DrawIndexed(*ctx, s, f.target(), call);
        raster::Finish(*ctx);
        EXPECT_EQ(f.at(3, 3), 0);
        EXPECT_EQ(f.at(42, 42), 0xFFFF);
    }
    // Calls that name no drawable data are ignored.
    Frame f;
    raster::State s = FlatState(f);
    std::vector<Vertex> v = {Screen(f, 0, 0), Screen(f, 30, 0), Screen(f, 0, 30)};
    const uint16_t idx[3] = {0, 1, 2};
    raster::DrawCall call{};
    call.vertices = v.data();
    call.vertexCount = 3;
    call.layout = TexturedLayout();
    call.indices16 = idx;
    call.triangleCount = 1;
    raster::DrawCall bad = call;
    bad.layout.texcoord = 16;  // past the stride
    raster::DrawIndexed(*ctx, s, f.target(), bad);
    bad = call;
    bad.indices32 = reinterpret_cast<const uint32_t*>(idx);  // both index pointers
    raster::DrawIndexed(*ctx, s, f.target(), bad);
    raster::State vs = s;
    vs.viewport = {0, 0, 0, 64, 0, 1};
    raster::DrawIndexed(*ctx, vs, f.target(), call);
    raster::Finish(*ctx);
    EXPECT_EQ(f.count(0), 64 * 64);
}

// ---- Setup stage ----------------------------------------------------------------------------

// Every field a later stage reads, compared bit for bit (floats too: -0 and NaN included).
bool SameSetup(const raster::TriangleSetup& a, const raster::TriangleSetup& b) {
    return std::memcmp(a.x, b.x, sizeof a.x) == 0 && std::memcmp(a.y, b.y, sizeof a.y) == 0 &&
           a.rowTop == b.rowTop && a.rowBottom == b.rowBottom && a.colLeft == b.colLeft &&
           a.colRight == b.colRight && a.small == b.small &&
           std::memcmp(&a.x0, &b.x0, sizeof a.x0) == 0 &&
           std::memcmp(&a.y0, &b.y0, sizeof a.y0) == 0 && std::memcmp(&a.p, &b.p, sizeof a.p) == 0;
}

// SetupRun as the geometry stage drives it: run after run from `start`, each stopping
// at a triangle that needs clipping, which is skipped here. The set-ups in order, and
// after them the position each run stopped at.
std::vector<raster::TriangleSetup> SetupRuns(const raster::DrawState& ds,
                                             const std::vector<raster::ClipVertex>& verts,
                                             const std::vector<uint32_t>& codes,
                                             const std::vector<uint32_t>& idx, uint32_t lo,
                                             size_t start, std::vector<size_t>* stops) {
    std::vector<raster::TriangleSetup> out;
    uint32_t codesAny = 0;
    for (uint32_t c : codes) codesAny |= c;
    for (size_t i = start; i < idx.size();) {
        std::vector<raster::TriangleSetup> run((idx.size() - i) / 3);
        size_t made = 0;
        i = raster::SetupRun(ds, verts.data(), codes.data(), codesAny, idx.data(), lo, i,
                             idx.size(), run.data(), &made);
        out.insert(out.end(), run.begin(), run.begin() + static_cast<ptrdiff_t>(made));
        stops->push_back(i);
        i += 3;
    }
    return out;
}

// The same, one triangle at a time through SetupTriangle on the SSE2 path.
std::vector<raster::TriangleSetup> SetupEach(raster::DrawState ds,
                                             const std::vector<raster::ClipVertex>& verts,
                                             const std::vector<uint32_t>& codes,
                                             const std::vector<uint32_t>& idx, uint32_t lo,
                                             size_t start, std::vector<size_t>* stops) {
    ds.avx2 = false;
    std::vector<raster::TriangleSetup> out;
    for (size_t i = start; i < idx.size(); i += 3) {
        const uint32_t i0 = idx[i] - lo, i1 = idx[i + 1] - lo, i2 = idx[i + 2] - lo;
        const uint32_t c0 = codes[i0], c1 = codes[i1], c2 = codes[i2], any = c0 | c1 | c2;
        if ((c0 & c1 & c2 & raster::kOutViewVolume) || (any & raster::kOutNotFinite)) continue;
        if (any & raster::kOutNeedsClip) {
            stops->push_back(i);
            continue;
        }
        raster::TriangleSetup s;
        if (raster::SetupTriangle(ds, verts[i0], verts[i1], verts[i2], &s)) out.push_back(s);
    }
    stops->push_back(idx.size());
    return out;
}

// The eight-lane run against the triangle-at-a-time set-up: the same set-ups to the bit,
// in the same order, and the same stops, for random triangles (small ones like a mesh's,
// large ones, shared and repeated vertices, dropped and clipped ones) and the cases below,
// with each cull mode, textured or not, a full and a partial scissor.
TEST(Setup, EightLaneRunMatchesOneAtATime) {
    struct Case {
        const char* name;
        int32_t x[3], y[3];  // 16.8 fixed point
        float q[3];
    };
    constexpr int32_t kG = 1 << 24;  // the guard band's limit
    const Case cases[] = {
        {"collinear", {0, 256 * 10, 256 * 20}, {0, 256 * 10, 256 * 20}, {1, 1, 1}},
        {"repeated vertex", {2560, 2560, 5120}, {2560, 2560, 7000}, {1, 1, 1}},
        {"clockwise", {2560, 5120, 2560}, {2560, 2560, 5120}, {1, 0.5f, 0.25f}},
        {"counter-clockwise", {2560, 2560, 5120}, {2560, 5120, 2560}, {1, 0.5f, 0.25f}},
        {"sliver", {1000, 150000, 60000}, {3000, 3001, 3002}, {1, 1, 1}},
        {"between centres", {2600, 2650, 2700}, {2600, 2620, 2700}, {1, 1, 1}},
        {"right of the scissor", {256 * 900, 256 * 950, 256 * 920}, {2560, 2560, 5120}, {1, 1, 1}},
        {"above the scissor", {2560, 5120, 2560}, {-5120, -5120, -256}, {1, 1, 1}},
        {"flat top", {256 * 5, 256 * 9, 256 * 7}, {256 * 5, 256 * 5, 256 * 8}, {1, 1, 1}},
        {"flat bottom", {256 * 7, 256 * 9, 256 * 5}, {256 * 5, 256 * 8, 256 * 8}, {1, 1, 1}},
        {"flat bottom reversed",
         {256 * 7, 256 * 5, 256 * 9},
         {256 * 5, 256 * 8, 256 * 8},
         {1, 1, 1}},
        {"one row, flat bottom",
         {256 * 3, 256 * 30, 256 * 4},
         {256 * 4 - 10, 256 * 5, 256 * 5},
         {1, 1, 1}},
        {"guard band corners", {-kG, kG, 0}, {-kG, -kG, kG}, {1, 2, 3}},
        {"guard band, reversed", {-kG, 0, kG}, {kG, -kG, kG}, {1, 2, 3}},
        {"huge and tiny 1/w", {2560, 25600, 2560}, {2560, 2560, 25600}, {1e30f, 1e-30f, 1.0f}},
        {"tiny 1/w", {2560, 25600, 2560}, {2560, 2560, 25600}, {1e-38f, 3e-39f, 1e-37f}},
        {"small box limits", {0, 31 * 256 - 1, 0}, {0, 0, 63 * 256 - 1}, {1, 1, 1}},
        {"just too wide", {0, 31 * 256, 0}, {0, 0, 63 * 256 - 1}, {1, 1, 1}},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<raster::ClipVertex> verts;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> idx;
    const uint32_t lo = 1000;
    auto addVertex = [&](int32_t sx, int32_t sy, float q, uint32_t code) {
        raster::ClipVertex v{};
        v.sx = sx;
        v.sy = sy;
        v.sz = unit(rng) * 65535.0f;
        v.q = q;
        v.u = (unit(rng) - 0.5f) * (unit(rng) < 0.2f ? 4000.0f : 6.0f);
        v.v = (unit(rng) - 0.5f) * 6.0f;
        if (unit(rng) < 0.1f) v.u = unit(rng) < 0.5f ? 0.0f : -0.0f;  // equal lowest, or not
        if (unit(rng) < 0.1f) v.v = unit(rng) < 0.5f ? 1.0f : -0.0f;
        verts.push_back(v);
        codes.push_back(code);
        return static_cast<uint32_t>(verts.size() - 1) + lo;
    };
    for (const Case& c : cases)
        for (int k = 0; k < 3; ++k) idx.push_back(addVertex(c.x[k], c.y[k], c.q[k], 0));
    for (int t = 0; t < 3000; ++t) {
        // Mostly a mesh's small triangles, some large; a few vertices are shared with
        // earlier triangles.
        const float size = unit(rng) < 0.9f ? 256.0f * 12.0f : 256.0f * 700.0f;
        const int32_t cx = static_cast<int32_t>(unit(rng) * 256.0f * 900.0f) - 256 * 50;
        const int32_t cy = static_cast<int32_t>(unit(rng) * 256.0f * 700.0f) - 256 * 50;
        const int kind = static_cast<int>(unit(rng) * 100.0f);
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && idx.size() > 10 && unit(rng) < 0.05f) {
                idx.push_back(idx[static_cast<size_t>(unit(rng) * float(idx.size() - 1))]);
                continue;
            }
            uint32_t code = 0;
            if (kind < 3) code = raster::kOutRight;  // all three: dropped
            if (kind == 3 && k == 1) code = raster::kOutNotFinite;
            if (kind == 4 && k == 2) code = raster::kOutGuardTop;  // needs clipping
            if (kind == 5) code = k == 0 ? raster::kOutRight | raster::kOutGuardRight : 0;
            idx.push_back(addVertex(cx + static_cast<int32_t>((unit(rng) - 0.5f) * size),
                                    cy + static_cast<int32_t>((unit(rng) - 0.5f) * size),
                                    0.01f + unit(rng), code));
        }
    }
    const raster::Cull culls[] = {raster::Cull::None, raster::Cull::Clockwise,
                                  raster::Cull::CounterClockwise};
    for (bool avx2 : {false, true}) {
        if (avx2 && !raster::UseAvx2()) continue;
        for (raster::Cull cull : culls)
            for (bool textured : {false, true})
                for (bool partial : {false, true})
                    for (size_t start : {size_t(0), size_t(3 * 5)}) {
                        raster::DrawState ds{};
                        ds.avx2 = avx2;
                        ds.cull = cull;
                        ds.textured = textured;
                        ds.texW = 256.0f;
                        ds.texH = 128.0f;
                        ds.clipX0 = partial ? 3 : 0;
                        ds.clipY0 = partial ? 5 : 0;
                        ds.clipX1 = partial ? 300 : 800;
                        ds.clipY1 = partial ? 200 : 600;
                        SCOPED_TRACE(testing::Message()
                                     << "avx2 " << avx2 << " cull " << int(cull) << " textured "
                                     << textured << " partial " << partial << " start " << start);
                        std::vector<size_t> stops, wantStops;
                        const auto got = SetupRuns(ds, verts, codes, idx, lo, start, &stops);
                        const auto want = SetupEach(ds, verts, codes, idx, lo, start, &wantStops);
                        EXPECT_EQ(stops, wantStops);
                        ASSERT_EQ(got.size(), want.size());
                        EXPECT_GT(want.size(), 100u);
                        for (size_t k = 0; k < got.size(); ++k)
                            ASSERT_TRUE(SameSetup(got[k], want[k])) << "set-up " << k;
                    }
    }
    // The cases alone, each in every lane, with no outcode bit in the range.
    const std::vector<uint32_t> noCodes(codes.size(), 0);
    for (raster::Cull cull : culls) {
        raster::DrawState ds{};
        ds.avx2 = raster::UseAvx2();
        ds.cull = cull;
        ds.textured = true;
        ds.texW = ds.texH = 64.0f;
        ds.clipX1 = 800;
        ds.clipY1 = 600;
        const size_t n = std::size(cases);
        for (size_t c = 0; c < n; ++c) {
            SCOPED_TRACE(cases[c].name);
            for (size_t lane = 0; lane < 8; ++lane) {
                std::vector<uint32_t> one;
                for (size_t t = 0; t < 8 + lane; ++t)
                    for (int k = 0; k < 3; ++k)
                        one.push_back(idx[3 * ((t == lane ? c : t % n)) + k]);
                std::vector<size_t> stops, wantStops;
                const auto got = SetupRuns(ds, verts, noCodes, one, lo, 0, &stops);
                const auto want = SetupEach(ds, verts, noCodes, one, lo, 0, &wantStops);
                ASSERT_EQ(got.size(), want.size());
                for (size_t k = 0; k < got.size(); ++k)
                    ASSERT_TRUE(SameSetup(got[k], want[k])) << "lane " << lane << " set-up " << k;
            }
        }
    }
}

// ---- Vertex paths ---------------------------------------------------------------------------

// Jobs whose indices cover a dense range transform it whole; scattered indices go through
// the vertex cache. The same triangles, dense and scattered, give the same picture, with
// perspective, near-plane and guard-band clipping, non-finite and out-of-range vertices.
TEST(Vertex, DenseRangeAndCacheAgree) {
    struct V {
        float x, y, z;
        uint32_t diffuse;
        float u, v;
    };
    const raster::VertexLayout layout = {sizeof(V), 0, -1, 12, 16};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-3.0f, 3.0f), depth(-0.5f, 8.0f), size(-0.6f, 0.6f);
    std::vector<V> dense;
    for (int t = 0; t < 3000; ++t) {
        const float x = pos(rng), y = pos(rng), z = depth(rng);
        const float big = t % 50 == 0 ? 400.0f : 1.0f;  // some leave the guard band
        for (int k = 0; k < 3; ++k)
            dense.push_back({x + size(rng) * big, y + size(rng), z + size(rng), uint32_t(rng()),
                             x * 0.7f + size(rng), y * 0.3f + size(rng)});
    }
    dense[30].x = std::numeric_limits<float>::quiet_NaN();
    dense[61].z = std::numeric_limits<float>::infinity();
    const uint32_t n = uint32_t(dense.size());
    // Scattered: vertex i at slot 7 i, garbage in between.
    std::vector<V> sparse(size_t(n) * 7, V{1e30f, -1e30f, 1e30f, 0, 0, 0});
    std::vector<uint32_t> denseIdx(n), sparseIdx(n);
    for (uint32_t i = 0; i < n; ++i) {
        sparse[size_t(i) * 7] = dense[i];
        denseIdx[i] = i;
        sparseIdx[i] = i * 7;
    }
    denseIdx[99] = sparseIdx[99] = n * 7;  // past the vertices: that triangle is dropped
    auto texels = CodedTexels(16, 8);
    TexturePtr tex(raster::CreateTexture(16, 8, texels.data()));
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit);
        std::vector<uint16_t> pictures[2];
        for (int scattered = 0; scattered < 2; ++scattered) {
            auto ctx = MakeContext();
            Frame f(200, 150);
            raster::State s = raster::DefaultState(f.width, f.height);
            s.lighting = lit;
            s.ambient = 0xFFC08040;
            s.material.ambient = {1.0f, 0.9f, 0.8f, 1.0f};
            s.cull = raster::Cull::None;
            s.texture = tex.get();
            s.world.m[3][2] = 2.0f;
            s.projection = PerspectiveFovLH(1.2f, 4.0f / 3.0f, 0.5f, 20.0f);
            const auto& verts = scattered ? sparse : dense;
            raster::DrawCall call{};
            call.vertices = verts.data();
            call.vertexCount = uint32_t(verts.size());
            call.layout = layout;
            call.indices32 = scattered ? sparseIdx.data() : denseIdx.data();
            call.triangleCount = n / 3;
            raster::DrawIndexed(*ctx, s, f.target(), call);
            raster::Finish(*ctx);
            pictures[scattered] = f.color;
            pictures[scattered].insert(pictures[scattered].end(), f.depth.begin(), f.depth.end());
            EXPECT_GT(f.count(0), 0);
            EXPECT_LT(f.count(0), f.width * f.height / 2);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

// ---- Pixel paths ----------------------------------------------------------------------------

// What draw(ctx, state, frame) leaves (colour, then depth) on a w x h target textured by
// a tw x th coded texture: a fresh one (its texels modulated and cached: the vector
// paths) or, when full, one whose cache 16 other colours have filled (the plain path).
template <typename Draw>
std::vector<uint16_t> TexturedPicture(int w, int h, int tw, int th, bool full, unsigned threads,
                                      Draw&& draw) {
    const auto texels = CodedTexels(tw, th);
    TexturePtr tex(raster::CreateTexture(tw, th, texels.data()));
    auto ctx = MakeContext(threads);
    Frame f(w, h);
    raster::State s = raster::DefaultState(w, h);
    s.cull = raster::Cull::None;
    s.texture = tex.get();
    s.material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    if (full) {
        for (uint32_t i = 0; i < 16; ++i) {  // fill the cache with other colours
            s.ambient = 0xFF000000u | (i * 8 + 1) << 16;
            DrawTris(*ctx, s, f, {Screen(f, 0, 0), Screen(f, 2, 0), Screen(f, 0, 2)});
        }
    }
    f = Frame(w, h);
    s.ambient = 0xFFE0C0A0u;
    draw(*ctx, s, f);
    std::vector<uint16_t> picture = f.color;
    picture.insert(picture.end(), f.depth.begin(), f.depth.end());
    return picture;
}

// A texture caches its texels modulated by the first 16 lit colours it meets; a draw with
// a 17th colour takes the per-pixel table path. So the same scene through a fresh texture
// and through one whose cache is full compares the vector pixel path (small triangles
// in blocks of two rows, windows moved in from the right edge; spans of the large ones,
// tails at the right edge) with the plain one.
TEST(Texture, CachedAndTablePathsAgree) {
    const int w = 203, h = 97;
    const raster::Matrix proj = PerspectiveFovLH(1.0f, float(w) / float(h), 1.0f, 50.0f);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> px(-5.0f, w + 5.0f), py(-5.0f, h + 5.0f),
        depth(2.0f, 12.0f), tilt(-0.6f, 0.6f);
    // Small triangles around random screen points (most spans of a few pixels, some long),
    // each vertex at its own view depth, so 1/w varies across the triangle.
    std::vector<Vertex> v;
    for (int t = 0; t < 6000; ++t) {
        const float x = px(rng), y = py(rng), z = depth(rng);
        const float size = t % 10 == 0 ? 30.0f : (t % 3 == 0 ? 8.0f : 3.0f);
        std::uniform_real_distribution<float> off(-size, size);
        for (int k = 0; k < 3; ++k) {
            const float sx = x + off(rng), sy = y + off(rng), zk = z + tilt(rng);
            const float xn = sx / (0.5f * w) - 1.0f, yn = 1.0f - sy / (0.5f * h);
            v.push_back({xn * zk / proj.m[0][0], yn * zk / proj.m[1][1], zk, sx / 9.0f, sy / 5.0f});
        }
    }
    std::vector<uint16_t> pictures[2];
    for (int full = 0; full < 2; ++full) {
        SCOPED_TRACE(full);
        pictures[full] = TexturedPicture(w, h, 32, 16, full, 1,
                                         [&](raster::Context& ctx, raster::State& s, Frame& f) {
                                             s.projection = proj;
                                             DrawTris(ctx, s, f, v);
                                             EXPECT_LT(f.count(0), w * h / 4);
                                         });
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Small triangles where the block path has edges: the target's right and bottom edges
// (37 x 35, neither a multiple of the block; a window moved left of the triangle; a
// target narrower than the window), rows on both sides of a band boundary (16), slivers
// that skip rows, single pixels, corners on pixel centres (top-left ties), a lone last
// row. Each drawn alone over a textured background; the block path (cached texels) on
// one thread, where runs of small triangles go to it whole, and on three, where it gets
// each band's rows, gives the buffers of the span path (full cache).
TEST(Texture, SmallTriangleBlocksMatchSpans) {
    const int h = 35;
    struct Case {
        const char* name;
        float p[6];
        int w = 37;
    } cases[] = {
        {"right edge", {33.3f, 3.2f, 37.0f, 5.0f, 34.1f, 8.7f}},
        {"right edge narrow", {34.2f, 3.1f, 37.0f, 4.3f, 35.1f, 7.6f}},
        {"right edge wide", {20.5f, 10.5f, 37.0f, 12.0f, 24.0f, 14.5f}},
        {"bottom edge odd row", {5.2f, 31.4f, 9.8f, 33.6f, 4.1f, 35.0f}},
        {"across band boundary", {10.2f, 13.1f, 16.7f, 15.5f, 11.3f, 19.9f}},
        {"band boundary two rows", {2.0f, 15.0f, 8.0f, 15.0f, 2.0f, 17.0f}},
        {"sliver skipping rows", {3.1f, 2.2f, 29.7f, 9.9f, 3.3f, 2.5f}},
        {"steep sliver", {20.1f, 1.0f, 20.6f, 1.2f, 21.9f, 30.7f}},
        {"one pixel", {12.6f, 20.6f, 13.4f, 20.7f, 13.0f, 21.4f}},
        {"corners on centres", {4.0f, 4.0f, 8.0f, 4.0f, 4.0f, 8.0f}},
        {"corners on centres flipped", {8.0f, 4.0f, 8.0f, 8.0f, 4.0f, 8.0f}},
        {"lone last row", {26.0f, 20.0f, 31.0f, 20.0f, 28.5f, 21.0f}},
        {"left edge", {0.0f, 22.3f, 3.7f, 24.1f, 0.2f, 27.6f}},
        {"window wider than the target", {1.3f, 2.2f, 11.6f, 4.1f, 3.0f, 7.9f}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks on one thread, blocks on three, spans.
        std::vector<uint16_t> pictures[3];
        for (int k = 0; k < 3; ++k) {
            const bool full = k == 2;
            pictures[k] = TexturedPicture(
                c.w, h, 16, 8, full, k == 1 ? 3 : 1,
                [&](raster::Context& ctx, raster::State& s, Frame& f) {
                    // A background of two large triangles at the back, then the case in
                    // front.
                    DrawTris(ctx, s, f,
                             {Screen(f, -1, -1, 0.9f, 0, 0), Screen(f, 40, -1, 0.9f, 3, 0),
                              Screen(f, -1, 40, 0.9f, 0, 3), Screen(f, 40, -1, 0.9f, 3, 0),
                              Screen(f, 40, 40, 0.9f, 3, 3), Screen(f, -1, 40, 0.9f, 0, 3)});
                    DrawTris(ctx, s, f,
                             {Screen(f, c.p[0], c.p[1], 0.2f, 0.1f, 0.2f),
                              Screen(f, c.p[2], c.p[3], 0.4f, 1.9f, 0.3f),
                              Screen(f, c.p[4], c.p[5], 0.3f, 0.7f, 1.6f)});
                });
        }
        EXPECT_TRUE(pictures[0] == pictures[2]);
        EXPECT_TRUE(pictures[1] == pictures[2]);
    }
}

// ---- Threads ------------------------------------------------------------------------------

// Many overlapping textured triangles at random depths, more than one flush worth:
// the picture is the same bit for bit whatever the thread count.
TEST(Threads, SamePictureForAnyThreadCount) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-40, 300), dz(0.0f, 1.0f), size(-12, 12);
    const int w = 256, h = 256;
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    const uint32_t tris = (1u << 18) + 1000;
    for (uint32_t t = 0; t < tris; ++t) {
        const float x = pos(rng), y = pos(rng), z = dz(rng);
        const float big = t % 97 == 0 ? 20.0f : 1.0f;
        for (int k = 0; k < 3; ++k) {
            const float px = x + size(rng) * big, py = y + size(rng) * big;
            v.push_back({px / (w / 2.0f) - 1, 1 - py / (h / 2.0f), z, px / 17, py / 23});
            idx.push_back(uint32_t(v.size() - 1));
        }
    }
    auto texels = CodedTexels(16, 8);
    TexturePtr tex(raster::CreateTexture(16, 8, texels.data()));
    std::vector<uint16_t> reference;
    for (unsigned threads : {0u, 1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        auto ctx = MakeContext(threads);
        ASSERT_TRUE(ctx);
        Frame f(w, h);
        raster::State s = FlatState(f);
        s.cull = raster::Cull::None;
        s.texture = tex.get();
        raster::Clear(*ctx, f.target(), s.viewport, raster::kClearColor | raster::kClearDepth,
                      0xFF102030, 1.0f);
        raster::DrawCall call{};
        call.vertices = v.data();
        call.vertexCount = uint32_t(v.size());
        call.layout = TexturedLayout();
        call.indices32 = idx.data();
        call.triangleCount = tris;
        raster::DrawIndexed(*ctx, s, f.target(), call);
        raster::Finish(*ctx);
        std::vector<uint16_t> both = f.color;
        both.insert(both.end(), f.depth.begin(), f.depth.end());
        if (reference.empty()) {
            reference = both;
        } else {
            EXPECT_TRUE(both == reference);
        }
    }
}

// One frame of the sequence below, handed in without Finish: a whole clear (its colour
// changes at frame 5), on some frames a clear of part of the target in another colour,
// and random triangles that move from frame to frame.
// `triangles` random small triangles, moving right from frame to frame.
void QueueFrame(raster::Context& ctx, Frame& f, const raster::Texture* tex, int frame,
                std::vector<Vertex>& v, std::vector<uint32_t>& idx, int triangles = 300) {
    std::mt19937 rng(static_cast<unsigned>(frame) * 7 + 1);
    std::uniform_real_distribution<float> pos(-10, 60), dz(0.0f, 1.0f), size(-9, 9);
    raster::State s = FlatState(f);
    s.cull = raster::Cull::None;
    s.texture = tex;
    raster::Clear(ctx, f.target(), s.viewport, raster::kClearColor | raster::kClearDepth,
                  frame >= 5 ? 0xFF204060 : 0xFF000000, 1.0f);
    if (frame % 3 == 1) {
        const raster::Viewport part = {10 + frame, 20, 30, 25, 0.0f, 1.0f};
        raster::Clear(ctx, f.target(), part, raster::kClearColor | raster::kClearDepth, 0xFFFF0000,
                      0.25f);
    }
    v.clear();
    idx.clear();
    const float dx = 6.0f * static_cast<float>(frame);
    for (int t = 0; t < triangles; ++t) {
        const float x = pos(rng) + dx, y = pos(rng), z = dz(rng);
        for (int k = 0; k < 3; ++k) {
            const float px = x + size(rng), py = y + size(rng);
            v.push_back(Screen(f, px, py, z, px / 9, py / 13));
            idx.push_back(uint32_t(v.size() - 1));
        }
    }
    raster::DrawCall call{};
    call.vertices = v.data();
    call.vertexCount = uint32_t(v.size());
    call.layout = TexturedLayout();
    call.indices32 = idx.data();
    call.triangleCount = static_cast<uint32_t>(triangles);
    raster::DrawIndexed(ctx, s, f.target(), call);
}

// On a tracked target whole clears write only what drawing reached, and the thread
// count changes from batch to batch: frame after frame the buffers are those of a fresh
// target drawn on one thread. Work queued before a whole clear is dropped unrun. Every
// third frame has only a few triangles, so that each band's rectangle comes from one or
// two of them.
TEST(Threads, TrackedTargetAndChangingThreadsKeepThePicture) {
    auto texels = CodedTexels(16, 8);
    TexturePtr tex(raster::CreateTexture(16, 8, texels.data()));
    auto ctx = MakeContext(4);
    ASSERT_TRUE(ctx);
    Frame f(160, 120);
    raster::TrackTarget(*ctx, f.target());
    std::vector<Vertex> v, junkV;
    std::vector<uint32_t> idx, junkIdx;
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        raster::SetThreads(*ctx, frame % 2 ? 4 : 1);
        const uint64_t batches = raster::BatchesRun(*ctx);
        if (frame % 4 == 2) {  // a frame nobody waits for, then the real one
            QueueFrame(*ctx, f, tex.get(), frame + 100, junkV, junkIdx);
            EXPECT_EQ(raster::QueuedDraws(*ctx), 1u);
        }
        const int triangles = frame % 3 == 0 ? 4 : 300;
        QueueFrame(*ctx, f, tex.get(), frame, v, idx, triangles);
        EXPECT_EQ(raster::QueuedDraws(*ctx), 1u);
        raster::Finish(*ctx);
        EXPECT_EQ(raster::BatchesRun(*ctx), batches + 1);

        Frame want(160, 120);
        std::fill(want.color.begin(), want.color.end(), 0x1234);
        std::fill(want.depth.begin(), want.depth.end(), 0x4321);
        auto fresh = MakeContext(1);
        QueueFrame(*fresh, want, tex.get(), frame, v, idx, triangles);
        raster::Finish(*fresh);
        ASSERT_TRUE(f.color == want.color);
        ASSERT_TRUE(f.depth == want.depth);

        uint16_t clear = 0;
        std::vector<raster::Rect> drawn;
        ASSERT_TRUE(raster::DrawnColor(*ctx, &clear, &drawn));
        EXPECT_EQ(clear, frame >= 5 ? 0x220C : 0x0000);
        std::vector<bool> inside(f.color.size(), false);
        int area = 0;
        for (const raster::Rect& r : drawn)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) {
                    area += !inside[size_t(y) * f.width + x];
                    inside[size_t(y) * f.width + x] = true;
                }
        int outside = 0;
        for (size_t i = 0; i < f.color.size(); ++i) outside += !inside[i] && f.color[i] != clear;
        EXPECT_EQ(outside, 0) << "pixels outside the drawn rectangles that are not the clear";
        EXPECT_LT(area, f.width * f.height / 2);
    }
}

// Back-to-back runs of the pool, from none to many items each: every item of a run is
// taken exactly once, by the caller or by a worker that joined, and Run returns only
// when all of them are done, whether or not the sleeping workers woke in time.
TEST(Threads, PoolRunsEveryItemOnceAndWaitsForIt) {
    struct Work {
        std::atomic<uint32_t> next{0};
        uint32_t items = 0;
        std::vector<std::atomic<uint32_t>> done = std::vector<std::atomic<uint32_t>>(4096);
    };
    raster::Pool pool;
    ASSERT_EQ(pool.Start(5), 5u);
    Work work;
    auto task = [](void* data, unsigned) {
        Work& w = *static_cast<Work*>(data);
        for (uint32_t i; (i = w.next.fetch_add(1, std::memory_order_relaxed)) < w.items;)
            w.done[i].fetch_add(1, std::memory_order_relaxed);
    };
    std::mt19937 rng(5);
    for (int run = 0; run < 2000; ++run) {
        work.items = run % 7 == 0 ? 0 : rng() % 4096;
        work.next.store(0, std::memory_order_relaxed);
        for (auto& d : work.done) d.store(0, std::memory_order_relaxed);
        pool.Run(task, &work);
        for (uint32_t i = 0; i < work.items; ++i)
            ASSERT_EQ(work.done[i].load(std::memory_order_relaxed), 1u)
                << "run " << run << " item " << i;
        if (run % 200 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let workers sleep
    }
}

}  // namespace
