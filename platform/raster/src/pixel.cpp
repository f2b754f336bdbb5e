// Pixel stage: for each pixel of a span, the depth test on the quantised D16 value,
// texture stage 0 (point sample, wrap, MODULATE with the lit colour) and the R5G6B5
// write. No alpha test, blend, fog or dither exist with the states the pipeline keeps.
//
// Depth stored = floor(clamp01(z) * 65535 + 0.5); the planes carry z * 65535 already.
// Texel (i, j) = (floor(u W) mod W, floor(v H) mod H), non-negative modulo.
// Colour channels go to 5/6/5 bits by round to nearest: floor(c * 31 + 0.5), c * 63.
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "internal.h"

namespace raster {
namespace {

// The attributes on one span's row, a + dy * (y - y0), their steps along the row, and
// the first pixel's x - x0; pixel i of the span has fx + i (exact) and value
// row + dx * (fx + i), as every path computes it.
struct SpanStart {
    float fx;
    float z, dz, q, dq, u, du, v, dv;
    float r, dr, g, dg, b, db;
    float sr, dsr, sg, dsg, sb, dsb;  // specular, added after stage 0
};

inline SpanStart StartSpan(const DrawState& ds, const TriangleSetup& s, int x, int y) {
    const float fy = static_cast<float>(y) - s.y0;
    auto row = [fy](const Planes& p, int i) { return p.a[i] + p.dy[i] * fy; };
    SpanStart sp{};
    sp.fx = static_cast<float>(x) - s.x0;
    sp.z = row(s.p, kPlaneZ);
    sp.dz = s.p.dx[kPlaneZ];
    sp.q = row(s.p, kPlaneQ);
    sp.dq = s.p.dx[kPlaneQ];
    if (ds.textured) {
        sp.u = row(s.p, kPlaneU);
        sp.du = s.p.dx[kPlaneU];
        sp.v = row(s.p, kPlaneV);
        sp.dv = s.p.dx[kPlaneV];
    }
    if (ds.varyingColor) {
        const Planes& c = s.color->rgb;
        sp.r = row(c, 0), sp.dr = c.dx[0];
        sp.g = row(c, 1), sp.dg = c.dx[1];
        sp.b = row(c, 2), sp.db = c.dx[2];
    }
    if (ds.specular) {
        const Planes& c = s.color->specular;
        sp.sr = row(c, 0), sp.dsr = c.dx[0];
        sp.sg = row(c, 1), sp.dsg = c.dx[1];
        sp.sb = row(c, 2), sp.dsb = c.dx[2];
    }
    return sp;
}

inline uint16_t* ColorRow(const Target& t, const Span& sp) {
    return t.color + static_cast<ptrdiff_t>(sp.y) * t.colorPitch + sp.x;
}
inline uint16_t* DepthRow(const Target& t, const Span& sp) {
    return t.depth ? t.depth + static_cast<ptrdiff_t>(sp.y) * t.depthPitch + sp.x : nullptr;
}

inline uint32_t QuantizeDepth(float z) {
    z = z > 0.0f ? z : 0.0f;  // NaN goes to 0
    z = z < 65535.0f ? z : 65535.0f;
    return static_cast<uint32_t>(z + 0.5f);
}

inline bool DepthPasses(Compare func, uint32_t incoming, uint32_t stored) {
    switch (func) {
        case Compare::Never:
            return false;
        case Compare::Less:
            return incoming < stored;
        case Compare::Equal:
            return incoming == stored;
        case Compare::LessEqual:
            return incoming <= stored;
        case Compare::Greater:
            return incoming > stored;
        case Compare::NotEqual:
            return incoming != stored;
        case Compare::GreaterEqual:
            return incoming >= stored;
        case Compare::Always:
            return true;
    }
    return false;
}

// floor(t) mod size for a texel coordinate t already scaled by the texture size.
inline int WrapTexel(float t, int size, bool pow2) {
    constexpr float kLimit = 1073741824.0f;  // 2^30: keeps the int conversion defined
    t = t > -kLimit ? t : -kLimit;           // NaN goes to -limit
    t = t < kLimit ? t : kLimit;
    int i = static_cast<int>(t);
    i -= static_cast<float>(i) > t ? 1 : 0;
    if (pow2) return i & (size - 1);
    i %= size;
    return i < 0 ? i + size : i;
}

// How a pixel gets its colour: the constant lit colour; a texel of the texture already
// modulated by it (Tex565); a texel modulated through the per-draw tables (TexTables);
// or per-vertex colour interpolated and multiplied in float (Varying), with the
// interpolated specular colour added after that (VaryingSpecular).
enum class Shade { Flat, Tex565, TexTables, Varying, VaryingSpecular };

template <DepthMode kDepth, Shade kShade>
inline void ShadeSpan(const DrawState& ds, const SpanStart& s, int count, uint16_t* color,
                      uint16_t* depth) {
    constexpr bool kTextured = kShade == Shade::Tex565 || kShade == Shade::TexTables;
    const Texture* tex = ds.texture;
    constexpr bool kVarying = kShade == Shade::Varying || kShade == Shade::VaryingSpecular;
    const bool textured = kTextured || (kVarying && ds.textured);
    const int tw = textured ? tex->width : 1;
    const int th = textured ? tex->height : 1;
    const bool pow2 = textured && tex->pow2;
    const uint32_t* texels = textured ? tex->argb : nullptr;
    const uint16_t* texels565 = ds.texels565;
    const bool write = ds.depthWrite;
    float fi = s.fx;
    for (int i = 0; i < count; ++i, fi += 1.0f) {
        uint32_t d = 0;
        if constexpr (kDepth != DepthMode::Off) {
            d = QuantizeDepth(s.z + s.dz * fi);
            if constexpr (kDepth == DepthMode::LessEqual) {
                if (d > depth[i]) continue;
            } else {
                if (!DepthPasses(ds.depthFunc, d, depth[i])) continue;
            }
        }
        uint16_t c;
        if constexpr (kShade == Shade::Flat) {
            c = ds.color565;
        } else {
            const float w = 1.0f / (s.q + s.dq * fi);
            size_t texel = 0;
            if (kTextured || textured) {
                const int tx = WrapTexel((s.u + s.du * fi) * w, tw, pow2);
                const int ty = WrapTexel((s.v + s.dv * fi) * w, th, pow2);
                texel = static_cast<size_t>(ty) * static_cast<size_t>(tw) + static_cast<size_t>(tx);
            }
            if constexpr (kShade == Shade::Tex565) {
                c = texels565[texel];
            } else if constexpr (kShade == Shade::TexTables) {
                const uint32_t t = texels[texel];
                c = static_cast<uint16_t>(ds.modR[(t >> 16) & 0xFF] | ds.modG[(t >> 8) & 0xFF] |
                                          ds.modB[t & 0xFF]);
            } else if constexpr (kShade == Shade::Varying) {
                const uint32_t t = textured ? texels[texel] : 0xFFFFFFFFu;
                constexpr float k = 1.0f / 255.0f;
                c = PackColor565(static_cast<float>((t >> 16) & 0xFF) * k * (s.r + s.dr * fi) * w,
                                 static_cast<float>((t >> 8) & 0xFF) * k * (s.g + s.dg * fi) * w,
                                 static_cast<float>(t & 0xFF) * k * (s.b + s.db * fi) * w);
            } else {
                const uint32_t t = textured ? texels[texel] : 0xFFFFFFFFu;
                constexpr float k = 1.0f / 255.0f;
                c = PackColor565(static_cast<float>((t >> 16) & 0xFF) * k * (s.r + s.dr * fi) * w +
                                     (s.sr + s.dsr * fi) * w,
                                 static_cast<float>((t >> 8) & 0xFF) * k * (s.g + s.dg * fi) * w +
                                     (s.sg + s.dsg * fi) * w,
                                 static_cast<float>(t & 0xFF) * k * (s.b + s.db * fi) * w +
                                     (s.sb + s.dsb * fi) * w);
            }
        }
        color[i] = c;
        if constexpr (kDepth != DepthMode::Off) {
            if (write) depth[i] = static_cast<uint16_t>(d);
        }
    }
}

template <DepthMode kDepth, Shade kShade>
void ShadeSpans(const DrawState& ds, const TriangleSetup& s, const Target& target,
                const Span* spans, int spanCount) {
    for (int k = 0; k < spanCount; ++k) {
        const Span& sp = spans[k];
        ShadeSpan<kDepth, kShade>(ds, StartSpan(ds, s, sp.x, sp.y), sp.count, ColorRow(target, sp),
                                  DepthRow(target, sp));
    }
}

// The common pixel (LESSEQUAL, texture times a constant, power-of-two texture) eight at
// a time with AVX2. Same operations in the same order as ShadeSpan, so the same bits:
// separate multiply and add (no fused multiply-add), IEEE division, the same clamps.
// WrapTexel for eight coordinates and a power-of-two size (mask = size - 1).
__attribute__((target("avx2"), always_inline)) inline __m256i WrapTexels(__m256 t, __m256i mask) {
    t = _mm256_max_ps(t, _mm256_set1_ps(-1073741824.0f));  // NaN goes to -2^30
    t = _mm256_min_ps(t, _mm256_set1_ps(1073741824.0f));
    // Whole after the clamp, so the conversion is exact.
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(t)), mask);
}

// Eight 565 texels by index as eight 16-bit lanes: plain loads, which beat a hardware
// gather here. Every lane's index is in range (wrapped), used or not.
__attribute__((target("avx2"), always_inline)) inline __m128i FetchTexels(const uint16_t* texels,
                                                                          __m256i index) {
    alignas(32) uint32_t at[8];  // unsigned: used as offsets without a sign extension
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    __m128i c = _mm_cvtsi32_si128(texels[at[0]]);
    c = _mm_insert_epi16(c, texels[at[1]], 1);
    c = _mm_insert_epi16(c, texels[at[2]], 2);
    c = _mm_insert_epi16(c, texels[at[3]], 3);
    c = _mm_insert_epi16(c, texels[at[4]], 4);
    c = _mm_insert_epi16(c, texels[at[5]], 5);
    c = _mm_insert_epi16(c, texels[at[6]], 6);
    return _mm_insert_epi16(c, texels[at[7]], 7);
}

// What the blocks of one draw share.
struct Tex565Avx2 {
    __m256i wmask, hmask;  // texture size - 1
    __m128i rowShift;      // log2 of the width
    const uint16_t* texels;
    bool write;
};

__attribute__((target("avx2"), always_inline)) inline Tex565Avx2 Tex565Of(const DrawState& ds) {
    const Texture* tex = ds.texture;
    return {_mm256_set1_epi32(tex->width - 1), _mm256_set1_epi32(tex->height - 1),
            _mm_cvtsi32_si128(__builtin_ctz(static_cast<unsigned>(tex->width))), ds.texels565,
            ds.depthWrite};
}

// One block of eight pixels with their z, q, u, v; `cover` says which lanes to draw.
// `depth16` and `color16` hold the eight stored values: in, as read; out, as they are
// to be written back (unchanged where a lane is not drawn or fails the test). Returns
// false when no lane passes, so that nothing need be written.
__attribute__((target("avx2"), always_inline)) inline bool ShadeBlock(const Tex565Avx2& k, __m256 z,
                                                                      __m256 q, __m256 u, __m256 v,
                                                                      __m256i cover,
                                                                      __m128i* depth16,
                                                                      __m128i* color16) {
    z = _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));  // NaN: 0
    const __m256i d = _mm256_cvttps_epi32(_mm256_add_ps(z, _mm256_set1_ps(0.5f)));
    const __m256i stored = _mm256_cvtepu16_epi32(*depth16);
    const __m256i pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(d, stored), cover);
    if (_mm256_testz_si256(pass, pass)) return false;
    const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), q);
    const __m256i tx = WrapTexels(_mm256_mul_ps(u, w), k.wmask);
    const __m256i ty = WrapTexels(_mm256_mul_ps(v, w), k.hmask);
    const __m128i c16 =
        FetchTexels(k.texels, _mm256_add_epi32(_mm256_sll_epi32(ty, k.rowShift), tx));
    const __m128i m16 =
        _mm_packs_epi32(_mm256_castsi256_si128(pass), _mm256_extracti128_si256(pass, 1));
    *color16 = _mm_blendv_epi8(*color16, c16, m16);
    if (k.write) {
        const __m128i d16 =
            _mm_packus_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
        *depth16 = _mm_blendv_epi8(*depth16, d16, m16);
    }
    return true;
}

// The attributes on row y, (a + dy * (y - y0)), four side by side.
__attribute__((target("avx2"), always_inline)) inline __m128 RowBase(const TriangleSetup& s,
                                                                     int y) {
    const __m128 fy = _mm_set1_ps(static_cast<float>(y) - s.y0);
    return _mm_add_ps(_mm_loadu_ps(s.p.a), _mm_mul_ps(_mm_loadu_ps(s.p.dy), fy));
}

// Lane k of the result: lane idx[k] of v (a 128-bit value in the low half, or 256).
__attribute__((target("avx2"), always_inline)) inline __m256 Spread(__m256 v, int a, int b) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(a, a, a, a, b, b, b, b));
}

// ShadeBlock for the block at c (colour) and d (depth), its first row there and its second
// `next` pixels on (0: the first row twice, the first half stored last so that its pixels
// are the ones that stay).
__attribute__((target("avx2"), always_inline)) inline void ShadeBlockAt(
    const Tex565Avx2& k, __m256 z, __m256 q, __m256 u, __m256 v, __m256i cover, uint16_t* c,
    ptrdiff_t cNext, uint16_t* d, ptrdiff_t dNext) {
    __m128i depth16 =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + dNext)));
    __m128i color16 =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + cNext)));
    if (!ShadeBlock(k, z, q, u, v, cover, &depth16, &color16)) return;
    _mm_storeh_pi(reinterpret_cast<__m64*>(c + cNext), _mm_castsi128_ps(color16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(c), color16);
    _mm_storeh_pi(reinterpret_cast<__m64*>(d + dNext), _mm_castsi128_ps(depth16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), depth16);
}

// Spans of the common pixel (large triangles, and windows wider than the target):
// eight pixels of a span at a time. `room` is how many pixels of the row exist from the
// span's start: a last block of fewer than 8 reads and writes back the whole 8 in place
// when they fit in the row (the row belongs to this band's thread; lanes outside the
// span keep their values), else it goes through a copy.
__attribute__((target("avx2"))) void ShadeSpansTex565LessEqualAvx2(const DrawState& ds,
                                                                   const TriangleSetup& s,
                                                                   const Target& target,
                                                                   const Span* spans,
                                                                   int spanCount) {
    const Tex565Avx2 k = Tex565Of(ds);
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneIds = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 dz = _mm256_set1_ps(s.p.dx[kPlaneZ]), dq = _mm256_set1_ps(s.p.dx[kPlaneQ]);
    const __m256 du = _mm256_set1_ps(s.p.dx[kPlaneU]), dv = _mm256_set1_ps(s.p.dx[kPlaneV]);
    for (int n = 0; n < spanCount; ++n) {
        const Span& sp = spans[n];
        const int count = sp.count, room = target.width - sp.x;
        uint16_t* color = ColorRow(target, sp);
        uint16_t* depth = DepthRow(target, sp);  // depth-tested draws have a depth buffer
        const __m256 base = _mm256_castps128_ps256(RowBase(s, sp.y));
        const __m256 z0 = Spread(base, 0, 0), q0 = Spread(base, 1, 1);
        const __m256 u0 = Spread(base, 2, 2), v0 = Spread(base, 3, 3);
        const float fx0 = static_cast<float>(sp.x) - s.x0;
        for (int i = 0; i < count; i += 8) {
            const int left = count - i < 8 ? count - i : 8;
            uint16_t dbuf[8], cbuf[8];
            uint16_t* dp = depth + i;
            uint16_t* cp = color + i;
            const bool spill = left < 8 && i + 8 > room;
            if (spill) {
                std::memcpy(dbuf, dp, sizeof(uint16_t) * static_cast<size_t>(left));
                std::memcpy(cbuf, cp, sizeof(uint16_t) * static_cast<size_t>(left));
                dp = dbuf;
                cp = cbuf;
            }
            const __m256 fx = _mm256_add_ps(_mm256_set1_ps(fx0 + static_cast<float>(i)), lanes);
            __m128i depth16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
            __m128i color16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
            if (!ShadeBlock(k, _mm256_add_ps(z0, _mm256_mul_ps(dz, fx)),
                            _mm256_add_ps(q0, _mm256_mul_ps(dq, fx)),
                            _mm256_add_ps(u0, _mm256_mul_ps(du, fx)),
                            _mm256_add_ps(v0, _mm256_mul_ps(dv, fx)),
                            _mm256_cmpgt_epi32(_mm256_set1_epi32(left), laneIds), &depth16,
                            &color16))
                continue;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), color16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), depth16);
            if (spill) {
                std::memcpy(color + i, cbuf, sizeof(uint16_t) * static_cast<size_t>(left));
                std::memcpy(depth + i, dbuf, sizeof(uint16_t) * static_cast<size_t>(left));
            }
        }
    }
}

// The four planes' row part on a pair of rows from y (lanes 0-3 row y, 4-7 row y + 1):
// a + dy * (y - y0), the first sum of the per-pixel formula.
struct PairRows {
    __m256 z, q, u, v;
};
__attribute__((target("avx2"), always_inline)) inline __m256 PlaneRows(const Planes& p, int plane,
                                                                       __m256 fy) {
    return _mm256_add_ps(_mm256_set1_ps(p.a[plane]),
                         _mm256_mul_ps(_mm256_set1_ps(p.dy[plane]), fy));
}
__attribute__((target("avx2"), always_inline)) inline PairRows PairRowsAt(const TriangleSetup& s,
                                                                          int y) {
    const __m256 fy =
        _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1),
                                                          _mm256_set1_epi32(y))),
                      _mm256_set1_ps(s.y0));
    return {PlaneRows(s.p, kPlaneZ, fy), PlaneRows(s.p, kPlaneQ, fy), PlaneRows(s.p, kPlaneU, fy),
            PlaneRows(s.p, kPlaneV, fy)};
}

// x - x0 in the lanes of a block whose first column is x (both rows alike).
__attribute__((target("avx2"), always_inline)) inline __m256 BlockColumns(const TriangleSetup& s,
                                                                          int x) {
    return _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(
                             _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3), _mm256_set1_epi32(x))),
                         _mm256_set1_ps(s.x0));
}

// Small triangles of the common pixel (QuadWalk), kGroups groups of eight columns (the
// windows of 16 and 32; narrower ones go to ShadeWindowBlocks, which shades fewer
// instructions there): each pair of rows is evaluated, then drawn in blocks of four
// columns from its first covered column to its last (the blocks moved left together where
// they would leave the window).
// Every lane gets its own column and row, so z, q, u, v are those of ShadeSpan bit for
// bit. When the second row is not to be touched, both halves address the first
// row and the first half is stored last, so its pixels are the ones that stay.
template <int kGroups>
__attribute__((target("avx2"), always_inline)) inline void ShadeQuads(const Tex565Avx2& k,
                                                                      const TriangleSetup& s,
                                                                      const Target& target,
                                                                      const QuadWalk& w) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i e[3][kGroups], down[3];
    for (int i = 0; i < 3; ++i) {
        const __m256i colStep = _mm256_set1_epi32(w.colStep[i]);
        e[i][0] = _mm256_add_epi32(_mm256_set1_epi32(w.e[i]), _mm256_mullo_epi32(colStep, lanes));
        for (int g = 1; g < kGroups; ++g)
            e[i][g] = _mm256_add_epi32(e[i][g - 1], _mm256_slli_epi32(colStep, 3));
        down[i] = _mm256_set1_epi32(w.rowStep[i]);
    }
    const __m256 dz = _mm256_set1_ps(s.p.dx[kPlaneZ]), dq = _mm256_set1_ps(s.p.dx[kPlaneQ]);
    const __m256 du = _mm256_set1_ps(s.p.dx[kPlaneU]), dv = _mm256_set1_ps(s.p.dx[kPlaneV]);
    // A block's coverage from one word, the first row's from bit 0 and the second row's
    // from bit kRow (rows of 32 columns: both shifted to the block's column first); each
    // lane shifts its bit into its sign bit.
    constexpr int kRow = kGroups == 4 ? 16 : 8 * kGroups;
    const __m256i toSign =
        _mm256_setr_epi32(31, 30, 29, 28, 31 - kRow, 30 - kRow, 29 - kRow, 28 - kRow);
    const ptrdiff_t cpitch = target.colorPitch, dpitch = target.depthPitch;
    uint16_t* crow = target.color + w.top * cpitch + w.x;
    uint16_t* drow = target.depth + w.top * dpitch + w.x;
    for (int y = w.top; y < w.bottom; y += 2, crow += 2 * cpitch, drow += 2 * dpitch) {
        uint32_t a = RowCoverage<kGroups>(e, down);
        uint32_t b = RowCoverage<kGroups>(e, down);
        const bool two = y + 1 < w.bottom;
        a &= w.valid;
        b &= two ? w.valid : 0;
        const uint32_t both = a | b;
        const uint32_t ab = kGroups == 4 ? 0 : a | b << kRow;
        if (!both) continue;
        // The pair's blocks from its first covered column, moved left as a whole where
        // they would leave the window.
        const int first = __builtin_ctz(both);
        const int blocks = (32 - __builtin_clz(both) - first + 3) >> 2;
        const int limit = w.cols - 4 * blocks;
        int at = first < limit ? first : limit;
        // x - x0 is exact for the window's pixels, and so are its steps of 4.
        __m256 fx = BlockColumns(s, w.x + at);
        const ptrdiff_t cNext = two ? cpitch : 0, dNext = two ? dpitch : 0;
        const PairRows r = PairRowsAt(s, y);
        for (int n = 0; n < blocks; ++n, at += 4, fx = _mm256_add_ps(fx, _mm256_set1_ps(4.0f))) {
            const uint32_t bits = kGroups == 4 ? ((a >> at) & 0xFFFF) | (b >> at) << 16 : ab >> at;
            if (!(bits & (15 | 15 << kRow))) continue;
            uint16_t* c = crow + at;
            uint16_t* d = drow + at;
            const __m256i cover = _mm256_srai_epi32(
                _mm256_sllv_epi32(_mm256_set1_epi32(static_cast<int>(bits)), toSign), 31);
            ShadeBlockAt(k, _mm256_add_ps(r.z, _mm256_mul_ps(dz, fx)),
                         _mm256_add_ps(r.q, _mm256_mul_ps(dq, fx)),
                         _mm256_add_ps(r.u, _mm256_mul_ps(du, fx)),
                         _mm256_add_ps(r.v, _mm256_mul_ps(dv, fx)), cover, c, cNext, d, dNext);
        }
    }
}

// Windows of 4 or 8 columns (kBlocks blocks side by side): each pair of rows drawn in
// the window's own blocks, so the edge functions are evaluated for each block's eight
// pixels directly (no bit mask to place blocks by), and x - x0 with its products by the
// column steps is computed once per triangle. The sums are those of ShadeQuads,
// (a + dy * (y - y0)) + dx * (x - x0), and the edge values those of RowCoverage (integer
// sums, whatever their order).
template <int kBlocks>
__attribute__((target("avx2"), always_inline)) inline void ShadeWindowBlocks(const Tex565Avx2& k,
                                                                             const TriangleSetup& s,
                                                                             const Target& target,
                                                                             const QuadWalk& w) {
    const __m256i col = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i row = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i e[3][kBlocks], down[3], valid[kBlocks];
    __m256 xz[kBlocks], xq[kBlocks], xu[kBlocks], xv[kBlocks];
    for (int i = 0; i < 3; ++i) {
        const __m256i colStep = _mm256_set1_epi32(w.colStep[i]);
        e[i][0] = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(w.e[i]), _mm256_mullo_epi32(colStep, col)),
            _mm256_mullo_epi32(_mm256_set1_epi32(w.rowStep[i]), row));
        for (int b = 1; b < kBlocks; ++b)
            e[i][b] = _mm256_add_epi32(e[i][b - 1], _mm256_slli_epi32(colStep, 2));
        down[i] = _mm256_slli_epi32(_mm256_set1_epi32(w.rowStep[i]), 1);
    }
    for (int b = 0; b < kBlocks; ++b) {
        // The window's columns that are the triangle's: bit 4b + c of valid into lanes
        // c and c + 4.
        valid[b] = _mm256_srai_epi32(
            _mm256_sllv_epi32(_mm256_set1_epi32(static_cast<int>(w.valid)),
                              _mm256_sub_epi32(_mm256_set1_epi32(31 - 4 * b), col)),
            31);
        const __m256 fx = BlockColumns(s, w.x + 4 * b);
        xz[b] = _mm256_mul_ps(_mm256_set1_ps(s.p.dx[kPlaneZ]), fx);
        xq[b] = _mm256_mul_ps(_mm256_set1_ps(s.p.dx[kPlaneQ]), fx);
        xu[b] = _mm256_mul_ps(_mm256_set1_ps(s.p.dx[kPlaneU]), fx);
        xv[b] = _mm256_mul_ps(_mm256_set1_ps(s.p.dx[kPlaneV]), fx);
    }
    const ptrdiff_t cpitch = target.colorPitch, dpitch = target.depthPitch;
    uint16_t* crow = target.color + w.top * cpitch + w.x;
    uint16_t* drow = target.depth + w.top * dpitch + w.x;
    for (int y = w.top; y < w.bottom; y += 2, crow += 2 * cpitch, drow += 2 * dpitch) {
        const bool two = y + 1 < w.bottom;
        __m256i cover[kBlocks];
        __m256i any = zero;
        for (int b = 0; b < kBlocks; ++b) {
            cover[b] = _mm256_and_si256(_mm256_cmpgt_epi32(e[0][b], zero),
                                        _mm256_cmpgt_epi32(e[1][b], zero));
            cover[b] = _mm256_and_si256(
                cover[b], _mm256_and_si256(_mm256_cmpgt_epi32(e[2][b], zero), valid[b]));
            if (!two) cover[b] = _mm256_blend_epi32(cover[b], zero, 0xF0);
            any = _mm256_or_si256(any, cover[b]);
            for (int i = 0; i < 3; ++i) e[i][b] = _mm256_add_epi32(e[i][b], down[i]);
        }
        if (_mm256_testz_si256(any, any)) continue;
        const ptrdiff_t cNext = two ? cpitch : 0, dNext = two ? dpitch : 0;
        const PairRows r = PairRowsAt(s, y);
        for (int b = 0; b < kBlocks; ++b) {
            if (kBlocks > 1 && _mm256_testz_si256(cover[b], cover[b])) continue;
            uint16_t* c = crow + 4 * b;
            uint16_t* d = drow + 4 * b;
            ShadeBlockAt(k, _mm256_add_ps(r.z, xz[b]), _mm256_add_ps(r.q, xq[b]),
                         _mm256_add_ps(r.u, xu[b]), _mm256_add_ps(r.v, xv[b]), cover[b], c, cNext,
                         d, dNext);
        }
    }
}

__attribute__((target("avx2"), always_inline)) inline void ShadeWindow(const Tex565Avx2& k,
                                                                       const TriangleSetup& s,
                                                                       const Target& target,
                                                                       const QuadWalk& w) {
    if (w.cols == 4) return ShadeWindowBlocks<1>(k, s, target, w);
    if (w.cols == 8) return ShadeWindowBlocks<2>(k, s, target, w);
    if (w.cols == 16) return ShadeQuads<2>(k, s, target, w);
    ShadeQuads<4>(k, s, target, w);
}

__attribute__((target("avx2"))) void ShadeQuadsTex565LessEqualAvx2(const DrawState& ds,
                                                                   const TriangleSetup& s,
                                                                   const Target& target,
                                                                   const QuadWalk& w) {
    ShadeWindow(Tex565Of(ds), s, target, w);
}

// The same for a run of small triangles drawn whole: one call, the draw's constants
// loaded once.
__attribute__((target("avx2"))) size_t ShadeQuadRunTex565LessEqualAvx2(const DrawState& ds,
                                                                       const TriangleSetup* setups,
                                                                       size_t count,
                                                                       const Target& target) {
    const Tex565Avx2 k = Tex565Of(ds);
    size_t i = 0;
    for (; i < count; ++i) {
        const TriangleSetup& s = setups[i];
        QuadWalk w;
        if (!s.small || !SmallWindow(s, target, s.rowTop, s.rowBottom + 1, &w)) break;
        if (w.top < w.bottom) ShadeWindow(k, s, target, w);
    }
    return i;
}

template <DepthMode kDepth>
SpanShader Select(const DrawState& ds) {
    if (ds.specular) return ShadeSpans<kDepth, Shade::VaryingSpecular>;
    if (ds.varyingColor) return ShadeSpans<kDepth, Shade::Varying>;
    if (!ds.textured) return ShadeSpans<kDepth, Shade::Flat>;
    if (kDepth == DepthMode::LessEqual && ds.texels565 && ds.texture->pow2 && ds.avx2)
        return ShadeSpansTex565LessEqualAvx2;
    return ds.texels565 ? ShadeSpans<kDepth, Shade::Tex565> : ShadeSpans<kDepth, Shade::TexTables>;
}

}  // namespace

QuadShader SelectQuadShader(const DrawState& ds) {
    if (ds.depthMode == DepthMode::LessEqual && !ds.varyingColor && !ds.specular && ds.textured &&
        ds.texels565 && ds.texture->pow2 && ds.avx2)
        return ShadeQuadsTex565LessEqualAvx2;
    return nullptr;
}

QuadRunShader SelectQuadRunShader(const DrawState& ds) {
    return SelectQuadShader(ds) == ShadeQuadsTex565LessEqualAvx2 ? ShadeQuadRunTex565LessEqualAvx2
                                                                 : nullptr;
}

SpanShader SelectSpanShader(const DrawState& ds) {
    switch (ds.depthMode) {
        case DepthMode::Off:
            return Select<DepthMode::Off>(ds);
        case DepthMode::LessEqual:
            return Select<DepthMode::LessEqual>(ds);
        case DepthMode::Generic:
            break;
    }
    return Select<DepthMode::Generic>(ds);
}

}  // namespace raster
