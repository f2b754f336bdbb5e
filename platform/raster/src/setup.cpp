// Setup stage: divide by w, viewport transform, snapping to 16.8 fixed point, culling
// by the sign of the screen-space area, and the plane equations the raster and pixel
// stages interpolate (depth linear in screen space, everything else divided by w).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>  // SSE2, the x86-64 baseline; AVX2 where the CPU has it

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
                               _mm_setr_ps(v[2]->r, v[2]->g, v[2]->b, 0.0f), &s.color->rgb);
    }
    if (ds.specular) {
        SetupPerspectivePlanes(pb, q[0], q[1], q[2],
                               _mm_setr_ps(v[0]->sr, v[0]->sg, v[0]->sb, 0.0f),
                               _mm_setr_ps(v[1]->sr, v[1]->sg, v[1]->sb, 0.0f),
                               _mm_setr_ps(v[2]->sr, v[2]->sg, v[2]->sb, 0.0f), &s.color->specular);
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

// ---- Eight triangles at a time (AVX2) ------------------------------------------------
// A run is set up in two passes over lanes of eight. The first takes eight triangles in
// index order, one per lane, decides which survive (outcodes, area and culling, bounding
// box in the scissor, top-left rule) and queues the survivors' vertices and integer
// fields. The second takes eight queued survivors at a time, so its lanes are full
// however many were culled, and writes their set-ups. Each lane does the operations
// SetupTriangleBody does for its triangle, in the same order, so the set-ups are the
// same to the bit.

static_assert(sizeof(ClipVertex) == 64, "vertex k is at byte k << 6");
static_assert(offsetof(TriangleSetup, rowTop) == 24 && offsetof(TriangleSetup, colLeft) == 32 &&
                  offsetof(TriangleSetup, small) == 40 && offsetof(TriangleSetup, x0) == 44 &&
                  offsetof(TriangleSetup, y0) == 48 && offsetof(TriangleSetup, p) == 52,
              "the second pass writes the set-up's first 64 bytes as two rows of eight words");

// For a mask of lanes, the lane numbers of its set bits in order, one per byte.
constexpr std::array<uint64_t, 256> kCompress = [] {
    std::array<uint64_t, 256> t{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned lane = 0, k = 0; lane < 8; ++lane)
            if (m >> lane & 1) t[m] |= uint64_t(lane) << (8 * k++);
    return t;
}();

// Survivors of the first pass waiting for the second: their vertices in set-up order
// (byte offsets into the run's vertices), positions and rows and columns as TriangleSetup
// has them. Eight queued lanes at most wait, and a first pass adds eight at most.
struct SetupQueue {
    enum {
        kI0,
        kX0 = kI0 + 3,
        kY0 = kX0 + 3,
        kRowTop = kY0 + 3,
        kRowBottom,
        kColLeft,
        kColRight,
        kSmall,
        kFields
    };
    alignas(32) int32_t f[kFields][16] = {};
    unsigned count = 0;
};

// Rows r[0..7] of eight words become its columns: word j of row i moves to word i of row j.
__attribute__((target("avx2"), always_inline)) inline void Transpose8(__m256i r[8]) {
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] =
            _mm256_unpacklo_ps(_mm256_castsi256_ps(r[2 * k]), _mm256_castsi256_ps(r[2 * k + 1]));
        t[2 * k + 1] =
            _mm256_unpackhi_ps(_mm256_castsi256_ps(r[2 * k]), _mm256_castsi256_ps(r[2 * k + 1]));
    }
    for (int k = 0; k < 2; ++k) {
        u[4 * k] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_castps_si256(_mm256_permute2f128_ps(u[k], u[k + 4], 0x20));
        r[k + 4] = _mm256_castps_si256(_mm256_permute2f128_ps(u[k], u[k + 4], 0x31));
    }
}

// Small helpers of the AVX2 passes.
inline const ClipVertex& VertexAt(const ClipVertex* verts, uint32_t byteOffset) {
    return *reinterpret_cast<const ClipVertex*>(reinterpret_cast<const char*>(verts) + byteOffset);
}
__attribute__((target("avx2"), always_inline)) inline unsigned LaneBits(__m256i m) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}
__attribute__((target("avx2"), always_inline)) inline unsigned NonzeroLanes(__m256i v) {
    return 0xFFu & ~LaneBits(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
}
// a.x * b.y - b.x * a.y in 64 bits from the even 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i Cross64(__m256i ax, __m256i ay,
                                                                      __m256i bx, __m256i by) {
    return _mm256_sub_epi64(_mm256_mul_epi32(ax, by), _mm256_mul_epi32(bx, ay));
}
// float(65536 / |a.x * b.y - b.x * a.y|) of four lanes whose cross product is positive:
// edges below 2^26 in magnitude keep the products and their difference exact in double.
__attribute__((target("avx2"), always_inline)) inline __m128 InvArea4(__m128i ax, __m128i ay,
                                                                      __m128i bx, __m128i by) {
    const __m256d area =
        _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(ax), _mm256_cvtepi32_pd(by)),
                      _mm256_mul_pd(_mm256_cvtepi32_pd(bx), _mm256_cvtepi32_pd(ay)));
    return _mm256_cvtpd_ps(_mm256_div_pd(_mm256_set1_pd(65536.0), area));
}
__attribute__((target("avx2"), always_inline)) inline __m256 InvArea8(__m256i ax, __m256i ay,
                                                                      __m256i bx, __m256i by) {
    return _mm256_set_m128(
        InvArea4(_mm256_extracti128_si256(ax, 1), _mm256_extracti128_si256(ay, 1),
                 _mm256_extracti128_si256(bx, 1), _mm256_extracti128_si256(by, 1)),
        InvArea4(_mm256_castsi256_si128(ax), _mm256_castsi256_si128(ay), _mm256_castsi256_si128(bx),
                 _mm256_castsi256_si128(by)));
}

// FloorLanes on eight lanes.
__attribute__((target("avx2"), always_inline)) inline __m256 FloorLanes8(__m256 t) {
    const __m256 r0 = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(t));
    const __m256 r =
        _mm256_sub_ps(r0, _mm256_and_ps(_mm256_cmp_ps(r0, t, _CMP_GT_OS), _mm256_set1_ps(1.0f)));
    const __m256 keep = _mm256_or_ps(_mm256_cmp_ps(r0, t, _CMP_EQ_OQ),
                                     _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), t),
                                                   _mm256_set1_ps(8388608.0f), _CMP_NLT_US));
    return _mm256_or_ps(_mm256_and_ps(keep, t), _mm256_andnot_ps(keep, r));
}

// One attribute of eight triangles: its plane from the values at the three vertices, as
// SetupLinearPlanes computes it. out[0..2] = a, dx, dy.
struct Basis8 {
    __m256 e1x, e1y, e2x, e2y, invArea;
};
__attribute__((target("avx2"), always_inline)) inline void Plane8(const Basis8& pb, __m256 a0,
                                                                  __m256 a1, __m256 a2,
                                                                  __m256 out[3]) {
    const __m256 d1 = _mm256_sub_ps(a1, a0), d2 = _mm256_sub_ps(a2, a0);
    out[0] = a0;
    out[1] = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d1, pb.e2y), _mm256_mul_ps(d2, pb.e1y)),
                           pb.invArea);
    out[2] = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d2, pb.e1x), _mm256_mul_ps(d1, pb.e2x)),
                           pb.invArea);
}

// Second pass: the set-ups of the eight queued triangles into out[0, 8). Lanes past the
// queue's count hold earlier, valid vertex offsets.
__attribute__((target("avx2"))) void SetupQueued8(const DrawState& ds, const ClipVertex* verts,
                                                  const SetupQueue& q, TriangleSetup* out) {
    const __m256i* f = reinterpret_cast<const __m256i*>(q.f);  // field k at f[2 * k]
    const __m256i* x = f + 2 * SetupQueue::kX0;                // vertex v at x[2 * v]
    const __m256i* y = f + 2 * SetupQueue::kY0;
    const __m256 fixedToPixels = _mm256_set1_ps(1.0f / 256.0f);
    // Bytes 0-31 and 32-63 of each set-up; the last three words of the second row are
    // the first planes' origins, written below.
    __m256i rows[2][8] = {
        {x[0], x[2], x[4], y[0], y[2], y[4], f[2 * SetupQueue::kRowTop],
         f[2 * SetupQueue::kRowBottom]},
        {f[2 * SetupQueue::kColLeft], f[2 * SetupQueue::kColRight], f[2 * SetupQueue::kSmall],
         _mm256_castps_si256(_mm256_mul_ps(_mm256_cvtepi32_ps(x[0]), fixedToPixels)),
         _mm256_castps_si256(_mm256_mul_ps(_mm256_cvtepi32_ps(y[0]), fixedToPixels)),
         _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()}};
    Transpose8(rows[0]);
    Transpose8(rows[1]);
    for (int j = 0; j < 8; ++j) {
        auto* dst = reinterpret_cast<__m256i*>(out + j);
        _mm256_storeu_si256(dst, rows[0][j]);
        _mm256_storeu_si256(dst + 1, rows[1][j]);
    }

    const __m256i e1x = _mm256_sub_epi32(x[2], x[0]), e1y = _mm256_sub_epi32(y[2], y[0]);
    const __m256i e2x = _mm256_sub_epi32(x[4], x[0]), e2y = _mm256_sub_epi32(y[4], y[0]);
    Basis8 pb;
    pb.e1x = _mm256_mul_ps(_mm256_cvtepi32_ps(e1x), fixedToPixels);
    pb.e1y = _mm256_mul_ps(_mm256_cvtepi32_ps(e1y), fixedToPixels);
    pb.e2x = _mm256_mul_ps(_mm256_cvtepi32_ps(e2x), fixedToPixels);
    pb.e2y = _mm256_mul_ps(_mm256_cvtepi32_ps(e2y), fixedToPixels);
    // The triangle in set-up order has a positive area.
    pb.invArea = InvArea8(e1x, e1y, e2x, e2y);

    // (u, v, sz, q) of vertex i of each triangle, from two loads per vertex; triangles j
    // and j + 4 share a register, which a 4 x 4 transpose in each half makes into lanes.
    __m256 z[3], q0[3], t[2][3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t* at = reinterpret_cast<const uint32_t*>(q.f[SetupQueue::kI0 + i]);
        __m256 r[4];
        for (int j = 0; j < 4; ++j) {
            const ClipVertex& va = VertexAt(verts, at[j]);
            const ClipVertex& vb = VertexAt(verts, at[j + 4]);
            const __m128 la = _mm_blend_ps(
                _mm_loadu_ps(&va.u), _mm_loadu_ps(reinterpret_cast<const float*>(&va.sx)), 12);
            const __m128 lb = _mm_blend_ps(
                _mm_loadu_ps(&vb.u), _mm_loadu_ps(reinterpret_cast<const float*>(&vb.sx)), 12);
            r[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(la), lb, 1);
        }
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        t[0][i] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        t[1][i] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        z[i] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        q0[i] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    const __m256 qmax = _mm256_max_ps(_mm256_max_ps(q0[0], q0[1]), q0[2]);
    __m256 w[3];
    for (int i = 0; i < 3; ++i) w[i] = _mm256_div_ps(q0[i], qmax);
    // Lanes kPlaneZ..kPlaneV of a, dx and dy.
    __m256 pl[4][3];
    Plane8(pb, z[0], z[1], z[2], pl[kPlaneZ]);
    Plane8(pb, w[0], w[1], w[2], pl[kPlaneQ]);
    if (ds.textured) {
        const float scale[2] = {ds.texW, ds.texH};
        for (int c = 0; c < 2; ++c) {
            const __m256* tc = t[c];
            const __m256 shift = FloorLanes8(_mm256_min_ps(tc[2], _mm256_min_ps(tc[1], tc[0])));
            const __m256 s = _mm256_set1_ps(scale[c]);
            __m256 a[3];
            for (int i = 0; i < 3; ++i)
                a[i] = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(tc[i], shift), s), w[i]);
            Plane8(pb, a[0], a[1], a[2], pl[kPlaneU + c]);
        }
    } else {
        // 0 * 1/w: +0, whose plane is computed all the same (its zeros keep their signs).
        const __m256 zero = _mm256_setzero_ps();
        Plane8(pb, zero, zero, zero, pl[kPlaneU]);
        Plane8(pb, zero, zero, zero, pl[kPlaneV]);
    }
    // Four lanes side by side per triangle: rows j and j + 4 come out of one register.
    for (int m = 0; m < 3; ++m) {
        const __m256 t0 = _mm256_unpacklo_ps(pl[kPlaneZ][m], pl[kPlaneQ][m]);
        const __m256 t1 = _mm256_unpackhi_ps(pl[kPlaneZ][m], pl[kPlaneQ][m]);
        const __m256 t2 = _mm256_unpacklo_ps(pl[kPlaneU][m], pl[kPlaneV][m]);
        const __m256 t3 = _mm256_unpackhi_ps(pl[kPlaneU][m], pl[kPlaneV][m]);
        const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                             _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
        for (int j = 0; j < 4; ++j) {
            float* lo = m == 0 ? out[j].p.a : m == 1 ? out[j].p.dx : out[j].p.dy;
            float* hi = m == 0 ? out[j + 4].p.a : m == 1 ? out[j + 4].p.dx : out[j + 4].p.dy;
            _mm_storeu_ps(lo, _mm256_castps256_ps128(r[j]));
            _mm_storeu_ps(hi, _mm256_extractf128_ps(r[j], 1));
        }
    }
}

// First pass over eight triangles, restricted to `lanes`, none of which needs clipping:
// at[v] holds the byte offset into verts of each one's vertex v. Survivors are queued.
__attribute__((target("avx2"), always_inline)) inline void CullAndQueue8(const DrawState& ds,
                                                                         const ClipVertex* verts,
                                                                         const __m256i at[3],
                                                                         unsigned lanes,
                                                                         SetupQueue* q) {
    alignas(32) uint32_t offsets[3][8];
    for (int v = 0; v < 3; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[v]), at[v]);
    // (sx, sy) of vertex v of lanes 2m and 2m + 1 in p[m]; halves of a and b hold lanes
    // (0, 1 | 4, 5) and (2, 3 | 6, 7), which two shuffles part into x and y.
    __m256i x[3], y[3];
    for (int v = 0; v < 3; ++v) {
        __m128d p[4];
        for (int m = 0; m < 4; ++m) {
            const ClipVertex& l0 = VertexAt(verts, offsets[v][2 * m]);
            const ClipVertex& l1 = VertexAt(verts, offsets[v][2 * m + 1]);
            p[m] = _mm_loadh_pd(
                _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&l0.sx))),
                reinterpret_cast<const double*>(&l1.sx));
        }
        const __m256 a = _mm256_castpd_ps(_mm256_set_m128d(p[2], p[0]));
        const __m256 b = _mm256_castpd_ps(_mm256_set_m128d(p[3], p[1]));
        x[v] = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        y[v] = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    const __m256i e1x = _mm256_sub_epi32(x[1], x[0]), e1y = _mm256_sub_epi32(y[1], y[0]);
    const __m256i e2x = _mm256_sub_epi32(x[2], x[0]), e2y = _mm256_sub_epi32(y[2], y[0]);
    // The signed area in 64 bits, even lanes and odd lanes; coordinates inside the guard
    // band keep each edge below 2^26 in magnitude.
    const __m256i areaEven = Cross64(e1x, e1y, e2x, e2y);
    const __m256i areaOdd = Cross64(_mm256_srli_epi64(e1x, 32), _mm256_srli_epi64(e1y, 32),
                                    _mm256_srli_epi64(e2x, 32), _mm256_srli_epi64(e2y, 32));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i neg = _mm256_blend_epi32(_mm256_cmpgt_epi64(zero, areaEven),
                                           _mm256_cmpgt_epi64(zero, areaOdd), 0xAA);
    const __m256i flat = _mm256_blend_epi32(_mm256_cmpeq_epi64(areaEven, zero),
                                            _mm256_cmpeq_epi64(areaOdd, zero), 0xAA);
    const unsigned negBits = LaneBits(neg);
    lanes &= ~LaneBits(flat);
    if (ds.cull == Cull::CounterClockwise) lanes &= ~negBits;
    if (ds.cull == Cull::Clockwise) lanes &= negBits;
    if (!lanes) return;

    const __m256i minX = _mm256_min_epi32(_mm256_min_epi32(x[0], x[1]), x[2]);
    const __m256i maxX = _mm256_max_epi32(_mm256_max_epi32(x[0], x[1]), x[2]);
    const __m256i minY = _mm256_min_epi32(_mm256_min_epi32(y[0], y[1]), y[2]);
    const __m256i maxY = _mm256_max_epi32(_mm256_max_epi32(y[0], y[1]), y[2]);
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i colLeft = _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(minX, c255), 8),
                                             _mm256_set1_epi32(ds.clipX0));
    const __m256i colRight =
        _mm256_min_epi32(_mm256_srai_epi32(maxX, 8), _mm256_set1_epi32(ds.clipX1 - 1));
    const __m256i rowTop = _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(minY, c255), 8),
                                            _mm256_set1_epi32(ds.clipY0));
    __m256i rowBottom =
        _mm256_min_epi32(_mm256_srai_epi32(maxY, 8), _mm256_set1_epi32(ds.clipY1 - 1));
    lanes &= ~LaneBits(_mm256_cmpgt_epi32(colLeft, colRight));
    if (!lanes) return;

    // Set-up order: vertices 1 and 2 swap where the area is negative.
    const __m256i sx[3] = {x[0], _mm256_blendv_epi8(x[1], x[2], neg),
                           _mm256_blendv_epi8(x[2], x[1], neg)};
    const __m256i sy[3] = {y[0], _mm256_blendv_epi8(y[1], y[2], neg),
                           _mm256_blendv_epi8(y[2], y[1], neg)};
    for (int e = 0; e < 3; ++e) {
        const int f = (e + 1) % 3;
        const __m256i bottom = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi32(sy[e], sy[f]), _mm256_cmpgt_epi32(sx[e], sx[f])),
            _mm256_cmpeq_epi32(_mm256_and_si256(sy[e], c255), zero));
        const __m256i above = _mm256_sub_epi32(_mm256_srai_epi32(sy[e], 8), _mm256_set1_epi32(1));
        rowBottom = _mm256_blendv_epi8(rowBottom, _mm256_min_epi32(rowBottom, above), bottom);
    }
    lanes &= ~LaneBits(_mm256_cmpgt_epi32(rowTop, rowBottom));
    if (!lanes) return;

    const __m256i small = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_cmpgt_epi32(_mm256_set1_epi32(31 * 256), _mm256_sub_epi32(maxX, minX)),
            _mm256_cmpgt_epi32(_mm256_set1_epi32(63 * 256), _mm256_sub_epi32(maxY, minY))),
        _mm256_set1_epi32(1));
    const __m256i pick =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompress[lanes])));
    const __m256i queued[SetupQueue::kFields] = {at[0],
                                                 _mm256_blendv_epi8(at[1], at[2], neg),
                                                 _mm256_blendv_epi8(at[2], at[1], neg),
                                                 sx[0],
                                                 sx[1],
                                                 sx[2],
                                                 sy[0],
                                                 sy[1],
                                                 sy[2],
                                                 rowTop,
                                                 rowBottom,
                                                 colLeft,
                                                 colRight,
                                                 small};
    for (int f = 0; f < SetupQueue::kFields; ++f)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q->f[f] + q->count),
                            _mm256_permutevar8x32_epi32(queued[f], pick));
    q->count += static_cast<unsigned>(__builtin_popcount(lanes));
}

__attribute__((target("avx2"))) size_t SetupRunAvx2(const DrawState& ds, const ClipVertex* verts,
                                                    const uint32_t* codes, uint32_t codesAny,
                                                    const uint32_t* idx, uint32_t lo, size_t i,
                                                    size_t n, TriangleSetup* out, size_t* made) {
    // Colour planes are set up one triangle at a time.
    if (ds.varyingColor || ds.specular)
        return SetupRunBody(ds, verts, codes, idx, lo, i, n, out, made);
    SetupQueue q;
    size_t done = 0;  // set-ups written
    const __m256i bias = _mm256_set1_epi32(static_cast<int>(lo));
    const __m256i viewVolume = _mm256_set1_epi32(kOutViewVolume);
    const __m256i notFinite = _mm256_set1_epi32(kOutNotFinite);
    const __m256i needsClip = _mm256_set1_epi32(kOutNeedsClip);
    bool stopped = false;
    for (; i + 24 <= n; i += 24) {
        // Indices 3l, 3l + 1, 3l + 2 of lane l, from three loads of eight.
        const __m256i* p = reinterpret_cast<const __m256i*>(idx + i);
        const __m256i r0 = _mm256_loadu_si256(p), r1 = _mm256_loadu_si256(p + 1),
                      r2 = _mm256_loadu_si256(p + 2);
        const __m256i at[3] = {
            _mm256_sub_epi32(_mm256_permutevar8x32_epi32(
                                 _mm256_blend_epi32(_mm256_blend_epi32(r0, r1, 0x92), r2, 0x24),
                                 _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
                             bias),
            _mm256_sub_epi32(_mm256_permutevar8x32_epi32(
                                 _mm256_blend_epi32(_mm256_blend_epi32(r0, r1, 0x24), r2, 0x49),
                                 _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
                             bias),
            _mm256_sub_epi32(_mm256_permutevar8x32_epi32(
                                 _mm256_blend_epi32(_mm256_blend_epi32(r0, r1, 0x49), r2, 0x92),
                                 _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7)),
                             bias)};
        // Most ranges have no outcode bit at all; in the others they are sorted lane by lane.
        unsigned lanes = 0xFF, stopLane = 8;
        if (codesAny) {
            const int* cp = reinterpret_cast<const int*>(codes);
            const __m256i c0 = _mm256_i32gather_epi32(cp, at[0], 4);
            const __m256i c1 = _mm256_i32gather_epi32(cp, at[1], 4);
            const __m256i c2 = _mm256_i32gather_epi32(cp, at[2], 4);
            const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), c2);
            const __m256i drop = _mm256_or_si256(
                _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(c0, c1), c2), viewVolume),
                _mm256_and_si256(any, notFinite));
            const unsigned dropBits = NonzeroLanes(drop);
            const unsigned clipBits = NonzeroLanes(_mm256_and_si256(any, needsClip)) & ~dropBits;
            lanes &= ~dropBits;
            if (clipBits) {
                stopLane = static_cast<unsigned>(__builtin_ctz(clipBits));
                lanes &= (1u << stopLane) - 1;
            }
        }
        if (lanes) {
            const __m256i offsets[3] = {_mm256_slli_epi32(at[0], 6), _mm256_slli_epi32(at[1], 6),
                                        _mm256_slli_epi32(at[2], 6)};
            CullAndQueue8(ds, verts, offsets, lanes, &q);
            if (q.count >= 8) {
                SetupQueued8(ds, verts, q, out + done);
                done += 8;
                q.count -= 8;
                for (auto& f : q.f)
                    _mm256_store_si256(reinterpret_cast<__m256i*>(f),
                                       _mm256_load_si256(reinterpret_cast<const __m256i*>(f + 8)));
            }
        }
        if (stopLane < 8) {
            i += 3 * stopLane;
            stopped = true;
            break;
        }
    }
    if (q.count) {
        // Fewer than eight: they go through a scratch copy.
        TriangleSetup last[8];
        SetupQueued8(ds, verts, q, last);
        std::copy(last, last + q.count, out + done);
        done += q.count;
    }
    if (!stopped && i < n) {
        size_t tail = 0;
        i = SetupRunBody(ds, verts, codes, idx, lo, i, n, out + done, &tail);
        done += tail;
    }
    *made = done;
    return i;
}

}  // namespace

bool SetupTriangle(const DrawState& ds, const ClipVertex& a, const ClipVertex& b,
                   const ClipVertex& c, TriangleSetup* out) {
    return ds.avx2 ? SetupTriangleAvx2(ds, a, b, c, out) : SetupTriangleBody(ds, a, b, c, out);
}

size_t SetupRun(const DrawState& ds, const ClipVertex* verts, const uint32_t* codes,
                uint32_t codesAny, const uint32_t* idx, uint32_t lo, size_t i, size_t n,
                TriangleSetup* out, size_t* made) {
    return ds.avx2 ? SetupRunAvx2(ds, verts, codes, codesAny, idx, lo, i, n, out, made)
                   : SetupRunBody(ds, verts, codes, idx, lo, i, n, out, made);
}

}  // namespace raster
