// Small scenes for the pipeline tests: a target with its buffers, vertices given in
// screen pixels (identity transforms map them exactly), and a few matrix builders.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace rastertest {

struct Vertex {
    float x, y, z;
    float u, v;
};

struct ColorVertex {
    float x, y, z;
    uint32_t diffuse;
};

inline raster::VertexLayout TexturedLayout() { return {sizeof(Vertex), 0, -1, -1, 12}; }
inline raster::VertexLayout ColorLayout() { return {sizeof(ColorVertex), 0, -1, 12, -1}; }

struct Frame {
    int width, height;
    std::vector<uint16_t> color, depth;
    explicit Frame(int w = 64, int h = 64)
        : width(w), height(h), color(size_t(w) * h, 0), depth(size_t(w) * h, 0xFFFF) {}
    raster::Target target() { return {color.data(), width, depth.data(), width, width, height}; }
    uint16_t at(int x, int y) const { return color[size_t(y) * width + x]; }
    uint16_t depthAt(int x, int y) const { return depth[size_t(y) * width + x]; }
    int count(uint16_t c) const {
        int n = 0;
        for (uint16_t p : color) n += p == c;
        return n;
    }
};

// Screen pixel (px, py) and depth z -> position that identity transforms and the full
// viewport send exactly there: xn = px / (W/2) - 1, yn = 1 - py / (H/2).
inline Vertex Screen(const Frame& f, float px, float py, float z = 0.5f, float u = 0, float v = 0) {
    return {px / (0.5f * f.width) - 1.0f, 1.0f - py / (0.5f * f.height), z, u, v};
}

// Lighting off and no diffuse in the layout: every pixel comes out white (0xFFFF).
inline raster::State FlatState(const Frame& f) {
    raster::State s = raster::DefaultState(f.width, f.height);
    s.lighting = false;
    return s;
}

template <typename V>
void Draw(raster::Context& ctx, const raster::State& s, Frame& f, const std::vector<V>& verts,
          const std::vector<uint16_t>& indices, raster::VertexLayout layout) {
    raster::DrawCall call{};
    call.vertices = verts.data();
    call.vertexCount = static_cast<uint32_t>(verts.size());
    call.layout = layout;
    call.indices16 = indices.data();
    call.triangleCount = static_cast<uint32_t>(indices.size() / 3);
    raster::DrawIndexed(ctx, s, f.target(), call);
    raster::Finish(ctx);
}

inline void DrawTris(raster::Context& ctx, const raster::State& s, Frame& f,
                     const std::vector<Vertex>& verts) {
    std::vector<uint16_t> idx(verts.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint16_t>(i);
    Draw(ctx, s, f, verts, idx, TexturedLayout());
}

inline raster::Matrix Identity() {
    raster::Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Left-handed perspective with the Direct3D formulas (row vectors, clip w = view z).
inline raster::Matrix PerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
    raster::Matrix m{};
    const float ys = 1.0f / std::tan(fovy / 2);
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// Texture whose texel (i, j) encodes i in red and j in green, distinct after 565.
inline std::vector<uint32_t> CodedTexels(int w, int h) {
    std::vector<uint32_t> t(size_t(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            t[size_t(j) * w + i] = 0xFF000000u | uint32_t(i * 255 / (w > 1 ? w - 1 : 1)) << 16 |
                                   uint32_t(j * 255 / (h > 1 ? h - 1 : 1)) << 8;
    return t;
}
inline int DecodeI(uint16_t c, int w) {
    return static_cast<int>(std::lround(((c >> 11) & 31) * (w - 1) / 31.0));
}
inline int DecodeJ(uint16_t c, int h) {
    return static_cast<int>(std::lround(((c >> 5) & 63) * (h - 1) / 63.0));
}

}  // namespace rastertest
