// Setup stage: divide by w, viewport transform, snapping to 16.8 fixed point, culling
// by the sign of the screen-space area, and the plane equations the raster and pixel
// stages interpolate (depth linear in screen space, everything else divided by w).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>  // SSE2: the x86-64 baseline, which the build requires

#include "internal.h"

namespace raster {
namespace {

// The triangle's edge vectors from vertex 0, in pixels, and 1 / their cross product,
// each in all four lanes.
struct PlaneBasis {
    __m128 e1x, e1y, e2x, e2y, invArea;
};

// Four attributes at once, one per lane, from their values at the three vertices.
// Depth: z/w is affine in screen space, so its plane comes straight from the values.
void SetupLinearPlanes(const PlaneBasis& pb, __m128 a0, __m128 a1, __m128 a2, Planes* out) {
    const __m128 d1 = _mm_sub_ps(a1, a0), d2 = _mm_sub_ps(a2, a0);
    _mm_storeu_ps(out->a, a0);
    _mm_storeu_ps(out->dx, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, pb.e2y), _mm_mul_ps(d2, pb.e1y)),
                                      pb.invArea));
    _mm_storeu_ps(out->dy, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, pb.e1x), _mm_mul_ps(d1, pb.e2x)),
                                      pb.invArea));
}

// Attributes interpolated perspective-correctly: a/w is affine in screen space; the
// pixel stage divides by the interpolated 1/w. q0..q2 hold each vertex's 1/w.
void SetupPerspectivePlanes(const PlaneBasis& pb, __m128 q0, __m128 q1, __m128 q2, __m128 a0,
                            __m128 a1, __m128 a2, Planes* out) {
    SetupLinearPlanes(pb, _mm_mul_ps(a0, q0), _mm_mul_ps(a1, q1), _mm_mul_ps(a2, q2), out);
}

int32_t CeilDiv256(int32_t v) { return (v + 255) >> 8; }  // arithmetic shift: floor
int32_t FloorDiv256(int32_t v) { return v >> 8; }

// std::floor without the library call (baseline x86-64 has no rounding instruction).
// For |t| < 2^31: truncate, then step down where truncation went up.
int32_t FloorToInt(float t) {
    const auto i = static_cast<int32_t>(t);
    return i - (static_cast<float>(i) > t ? 1 : 0);
}
// std::floor of every lane without branches: truncate and step down where truncation
// went up; a lane already whole (-0 included) or of magnitude 2^23 and up (every such
// float is whole), infinite or NaN is kept as it is.
__m128 FloorLanes(__m128 t) {
    const __m128 r0 = _mm_cvtepi32_ps(_mm_cvttps_epi32(t));
    const __m128 r = _mm_sub_ps(r0, _mm_and_ps(_mm_cmpgt_ps(r0, t), _mm_set1_ps(1.0f)));
    const __m128 keep =
        _mm_or_ps(_mm_cmpeq_ps(r0, t),
                  _mm_cmpnlt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), t), _mm_set1_ps(8388608.0f)));
    return _mm_or_ps(_mm_and_ps(keep, t), _mm_andnot_ps(keep, r));
}

// Lanes z, q, u, v of one vertex: (sz, q) and (u, v) lie side by side in ClipVertex.
static_assert(offsetof(ClipVertex, q) == offsetof(ClipVertex, sz) + 4 &&
              offsetof(ClipVertex, v) == offsetof(ClipVertex, u) + 4);
__m128 ZQUV(const ClipVertex& c) {
    return _mm_castsi128_ps(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.sz)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.u))));
}

}  // namespace

bool ProjectVertex(const DrawState& ds, ClipVertex* v) {
    if (!(v->w > 0.0f)) return false;
    const float q = 1.0f / v->w;
    const float sx = ds.offX + v->x * q * ds.scaleX;
    const float sy = ds.offY - v->y * q * ds.scaleY;
    // The guard band bounds these; anything else is float noise or garbage.
    if (!(std::fabs(sx) < 65536.0f && std::fabs(sy) < 65536.0f) || !std::isfinite(q)) return false;
    v->sx = FloorToInt(sx * 256.0f + 0.5f);
    v->sy = FloorToInt(sy * 256.0f + 0.5f);
    v->sz = ds.zOffset + v->z * q * ds.zScale;
    v->q = q;
    return true;
}

namespace {

// Built twice below: for SSE2, and for AVX2 (three-operand forms, fewer copies).
__attribute__((always_inline)) inline bool SetupTriangleBody(const DrawState& ds,
                                                             const ClipVertex& a,
                                                             const ClipVertex& b,
                                                             const ClipVertex& c,
                                                             TriangleSetup* out) {
    // Signed area in (1/256 px)^2; positive = clockwise on screen (y down) = front.
    const int64_t area =
        int64_t(b.sx - a.sx) * (c.sy - a.sy) - int64_t(c.sx - a.sx) * (b.sy - a.sy);
    if (area == 0) return false;
    if (ds.cull == Cull::CounterClockwise && area < 0) return false;
    if (ds.cull == Cull::Clockwise && area > 0) return false;

    const int32_t minX = std::min({a.sx, b.sx, c.sx});
    const int32_t maxX = std::max({a.sx, b.sx, c.sx});
    const int32_t minY = std::min({a.sy, b.sy, c.sy});
    const int32_t maxY = std::max({a.sy, b.sy, c.sy});
    const int32_t colLeft = std::max(CeilDiv256(minX), ds.clipX0);
    const int32_t colRight = std::min(FloorDiv256(maxX), ds.clipX1 - 1);
    if (colLeft > colRight) return false;
    int32_t rowTop = std::max(CeilDiv256(minY), ds.clipY0);
    int32_t rowBottom = std::min(FloorDiv256(maxY), ds.clipY1 - 1);

    const ClipVertex* v[3] = {&a, &b, &c};
    if (area < 0) std::swap(v[1], v[2]);
    TriangleSetup& s = *out;
    for (int i = 0; i < 3; ++i) {
        s.x[i] = v[i]->sx;
        s.y[i] = v[i]->sy;
    }
    // A horizontal edge running right to left is a bottom edge: the row through it
    // belongs to the triangle below (top-left rule), so it is not ours.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (s.y[i] == s.y[j] && s.x[j] < s.x[i] && (s.y[i] & 255) == 0)
            rowBottom = std::min(rowBottom, (s.y[i] >> 8) - 1);
    }
    if (rowTop > rowBottom) return false;
    s.rowTop = rowTop;
    s.rowBottom = rowBottom;
    s.colLeft = colLeft;
    s.colRight = colRight;
    // At most 32 columns and 64 rows: every edge function the small path evaluates (the
    // bounding box, its window widened to 48 columns) stays below 2^29 in magnitude.
    s.small = maxX - minX < 31 * 256 && maxY - minY < 63 * 256;

    s.x0 = static_cast<float>(s.x[0]) * (1.0f / 256.0f);
    s.y0 = static_cast<float>(s.y[0]) * (1.0f / 256.0f);
    PlaneBasis pb;
    const __m128 fixedToPixels = _mm_set1_ps(1.0f / 256.0f);
    // Lanes: e1x, e1y, e2x, e2y.
    const __m128 edges =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(s.x[1] - s.x[0], s.y[1] - s.y[0], s.x[2] - s.x[0],
                                                  s.y[2] - s.y[0])),
                   fixedToPixels);
    pb.e1x = _mm_shuffle_ps(edges, edges, _MM_SHUFFLE(0, 0, 0, 0));
    pb.e1y = _mm_shuffle_ps(edges, edges, _MM_SHUFFLE(1, 1, 1, 1));
    pb.e2x = _mm_shuffle_ps(edges, edges, _MM_SHUFFLE(2, 2, 2, 2));
    pb.e2y = _mm_shuffle_ps(edges, edges, _MM_SHUFFLE(3, 3, 3, 3));
    pb.invArea = _mm_set1_ps(static_cast<float>(65536.0 / static_cast<double>(std::llabs(area))));

    // 1/w scaled so its largest vertex value is 1: the ratios the pixel stage forms
    // are unchanged and the planes stay well inside float range.
    const __m128 t[3] = {ZQUV(*v[0]), ZQUV(*v[1]), ZQUV(*v[2])};
    const __m128 bq[3] = {_mm_shuffle_ps(t[0], t[0], _MM_SHUFFLE(1, 1, 1, 1)),
                          _mm_shuffle_ps(t[1], t[1], _MM_SHUFFLE(1, 1, 1, 1)),
                          _mm_shuffle_ps(t[2], t[2], _MM_SHUFFLE(1, 1, 1, 1))};
    const __m128 qmax = _mm_max_ps(_mm_max_ps(bq[0], bq[1]), bq[2]);
    // Each vertex's scaled 1/w in all four lanes.
    __m128 q[3];
    for (int i = 0; i < 3; ++i) q[i] = _mm_div_ps(bq[i], qmax);
    const __m128 one = _mm_set1_ps(1.0f);
    // Lanes z, q, u, v: depth and 1/w linear (their lanes of the weights are 1), the
    // texture coordinates perspective-correct.
    const __m128 linear = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const __m128 qLane = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
    __m128 shift = _mm_setzero_ps(), scale = _mm_setzero_ps();
    if (ds.textured) {
        // Wrap addressing repeats with period 1, so shifting all three coordinates by
        // the same whole number changes no texel and keeps the values small. The
        // smallest as std::min takes it: the first of equals, a later one only when less.
        const __m128 low = _mm_min_ps(t[2], _mm_min_ps(t[1], t[0]));
        shift = _mm_andnot_ps(linear, FloorLanes(low));
        scale = _mm_setr_ps(1.0f, 1.0f, ds.texW, ds.texH);
    }
    __m128 attr[3], weight[3];
    for (int i = 0; i < 3; ++i) {
        weight[i] = _mm_or_ps(_mm_and_ps(linear, one), _mm_andnot_ps(linear, q[i]));
        // (sz, 1/w, (u - ku) * W, (v - kv) * H), or (sz, 1/w, 0, 0) untextured.
        const __m128 zquv =
            ds.textured ? _mm_mul_ps(_mm_sub_ps(t[i], shift), scale) : _mm_and_ps(linear, t[i]);
        attr[i] = _mm_or_ps(_mm_and_ps(qLane, q[i]), _mm_andnot_ps(qLane, zquv));
    }
    SetupPerspectivePlanes(pb, weight[0], weight[1], weight[2], attr[0], attr[1], attr[2], &s.p);
    if (ds.varyingColor) {
        SetupPerspectivePlanes(pb, q[0], q[1], q[2], _mm_setr_ps(v[0]->r, v[0]->g, v[0]->b, 0.0f),
                               _mm_setr_ps(v[1]->r, v[1]->g, v[1]->b, 0.0f),
                               _mm_setr_ps(v[2]->r, v[2]->g, v[2]->b, 0.0f), &s.rgb);
    }
    if (ds.specular) {
        SetupPerspectivePlanes(pb, q[0], q[1], q[2],
                               _mm_setr_ps(v[0]->sr, v[0]->sg, v[0]->sb, 0.0f),
                               _mm_setr_ps(v[1]->sr, v[1]->sg, v[1]->sb, 0.0f),
                               _mm_setr_ps(v[2]->sr, v[2]->sg, v[2]->sb, 0.0f), &s.specularPlanes);
    }
    return true;
}

__attribute__((target("avx2"))) bool SetupTriangleAvx2(const DrawState& ds, const ClipVertex& a,
                                                       const ClipVertex& b, const ClipVertex& c,
                                                       TriangleSetup* out) {
    return SetupTriangleBody(ds, a, b, c, out);
}

// The loop of SetupRun, with the triangle's set-up inlined: a culled triangle costs its
// outcodes and its area.
__attribute__((always_inline)) inline size_t SetupRunBody(
    const DrawState& ds, const ClipVertex* verts, const uint32_t* codes, const uint32_t* idx,
    uint32_t lo, size_t i, size_t n, TriangleSetup* out, size_t* made) {
    size_t k = 0;
    for (; i < n; i += 3) {
        const uint32_t i0 = idx[i] - lo, i1 = idx[i + 1] - lo, i2 = idx[i + 2] - lo;
        const uint32_t c0 = codes[i0], c1 = codes[i1], c2 = codes[i2];
        const uint32_t any = c0 | c1 | c2;
        if ((c0 & c1 & c2 & kOutViewVolume) || (any & kOutNotFinite)) continue;
        if (any & kOutNeedsClip) break;
        if (SetupTriangleBody(ds, verts[i0], verts[i1], verts[i2], out + k)) ++k;
    }
    *made = k;
    return i;
}

__attribute__((target("avx2"))) size_t SetupRunAvx2(const DrawState& ds, const ClipVertex* verts,
                                                    const uint32_t* codes, const uint32_t* idx,
                                                    uint32_t lo, size_t i, size_t n,
                                                    TriangleSetup* out, size_t* made) {
    return SetupRunBody(ds, verts, codes, idx, lo, i, n, out, made);
}

}  // namespace

bool SetupTriangle(const DrawState& ds, const ClipVertex& a, const ClipVertex& b,
                   const ClipVertex& c, TriangleSetup* out) {
    return ds.avx2 ? SetupTriangleAvx2(ds, a, b, c, out) : SetupTriangleBody(ds, a, b, c, out);
}

size_t SetupRun(const DrawState& ds, const ClipVertex* verts, const uint32_t* codes,
                const uint32_t* idx, uint32_t lo, size_t i, size_t n, TriangleSetup* out,
                size_t* made) {
    return ds.avx2 ? SetupRunAvx2(ds, verts, codes, idx, lo, i, n, out, made)
                   : SetupRunBody(ds, verts, codes, idx, lo, i, n, out, made);
}

}  // namespace raster
