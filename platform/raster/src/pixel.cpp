// Pixel stage: for each pixel of a span, the depth test on the quantised D16 value,
// texture stage 0 (point sample, wrap, MODULATE with the lit colour) and the R5G6B5
// write. No alpha test, blend, fog or dither exist with the states the pipeline keeps.
//
// Depth stored = floor(clamp01(z) * 65535 + 0.5); the planes carry z * 65535 already.
// Texel (i, j) = (floor(u W) mod W, floor(v H) mod H), non-negative modulo.
// Colour channels go to 5/6/5 bits by round to nearest: floor(c * 31 + 0.5), c * 63.
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "internal.h"

namespace raster {
namespace {

// Start values and per-pixel steps of the interpolated attributes along one span.
struct SpanStart {
    float z, dz, q, dq, u, du, v, dv;
    float r, dr, g, dg, b, db;
    float sr, dsr, sg, dsg, sb, dsb;  // specular, added after stage 0
};

inline SpanStart StartSpan(const DrawState& ds, const TriangleSetup& s, int x, int y) {
    const float fx = static_cast<float>(x) - s.x0;
    const float fy = static_cast<float>(y) - s.y0;
    SpanStart sp{};
    sp.z = s.p.a[kPlaneZ] + s.p.dx[kPlaneZ] * fx + s.p.dy[kPlaneZ] * fy;
    sp.dz = s.p.dx[kPlaneZ];
    sp.q = s.p.a[kPlaneQ] + s.p.dx[kPlaneQ] * fx + s.p.dy[kPlaneQ] * fy;
    sp.dq = s.p.dx[kPlaneQ];
    if (ds.textured) {
        sp.u = s.p.a[kPlaneU] + s.p.dx[kPlaneU] * fx + s.p.dy[kPlaneU] * fy;
        sp.du = s.p.dx[kPlaneU];
        sp.v = s.p.a[kPlaneV] + s.p.dx[kPlaneV] * fx + s.p.dy[kPlaneV] * fy;
        sp.dv = s.p.dx[kPlaneV];
    }
    if (ds.varyingColor) {
        sp.r = s.rgb.a[0] + s.rgb.dx[0] * fx + s.rgb.dy[0] * fy;
        sp.dr = s.rgb.dx[0];
        sp.g = s.rgb.a[1] + s.rgb.dx[1] * fx + s.rgb.dy[1] * fy;
        sp.dg = s.rgb.dx[1];
        sp.b = s.rgb.a[2] + s.rgb.dx[2] * fx + s.rgb.dy[2] * fy;
        sp.db = s.rgb.dx[2];
    }
    if (ds.specular) {
        sp.sr = s.spec.a[0] + s.spec.dx[0] * fx + s.spec.dy[0] * fy;
        sp.dsr = s.spec.dx[0];
        sp.sg = s.spec.a[1] + s.spec.dx[1] * fx + s.spec.dy[1] * fy;
        sp.dsg = s.spec.dx[1];
        sp.sb = s.spec.a[2] + s.spec.dx[2] * fx + s.spec.dy[2] * fy;
        sp.dsb = s.spec.dx[2];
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
        case Compare::Never: return false;
        case Compare::Less: return incoming < stored;
        case Compare::Equal: return incoming == stored;
        case Compare::LessEqual: return incoming <= stored;
        case Compare::Greater: return incoming > stored;
        case Compare::NotEqual: return incoming != stored;
        case Compare::GreaterEqual: return incoming >= stored;
        case Compare::Always: return true;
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
    float fi = 0.0f;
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
        ShadeSpan<kDepth, kShade>(ds, StartSpan(ds, s, sp.x, sp.y), sp.count,
                                  ColorRow(target, sp), DepthRow(target, sp));
    }
}

#if defined(__x86_64__)
// The common pixel (LESSEQUAL, texture times a constant, power-of-two texture) eight at
// a time with AVX2. Same operations in the same order as ShadeSpan, so the same bits:
// separate multiply and add (no fused multiply-add), IEEE division, the same clamps.
// WrapTexel for eight coordinates and a power-of-two size (mask = size - 1).
__attribute__((target("avx2"), always_inline)) inline __m256i WrapTexels(__m256 t, __m256i mask) {
    t = _mm256_max_ps(t, _mm256_set1_ps(-1073741824.0f));  // NaN goes to -2^30
    t = _mm256_min_ps(t, _mm256_set1_ps(1073741824.0f));
    __m256i i = _mm256_cvttps_epi32(t);
    const __m256 back = _mm256_cvtepi32_ps(i);
    i = _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(back, t, _CMP_GT_OQ)));
    return _mm256_and_si256(i, mask);
}

// Eight 565 texels by index as eight 16-bit lanes: plain loads, which beat a hardware
// gather here. Every lane's index is in range (wrapped), used or not.
__attribute__((target("avx2"), always_inline)) inline __m128i FetchTexels(const uint16_t* texels,
                                                                         __m256i index) {
    alignas(32) int32_t at[8];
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

// Per triangle: everything but the span start is the same for all its spans, so the
// per-lane offsets d * (i + lane) of the first two blocks are formed once; a span's
// start values (a + dx fx) + dy fy are formed four attributes at a time.
//
// `room` is how many pixels of the row exist from the span's start: a last block of
// fewer than 8 reads and writes back the whole 8 in place when they fit in the row
// (the row belongs to this band's thread; lanes outside the span keep their values).
__attribute__((target("avx2"))) void ShadeSpansTex565LessEqualAvx2(
    const DrawState& ds, const TriangleSetup& s, const Target& target, const Span* spans,
    int spanCount) {
    const Texture* tex = ds.texture;
    const __m256i wmask = _mm256_set1_epi32(tex->width - 1);
    const __m256i hmask = _mm256_set1_epi32(tex->height - 1);
    const __m128i rowShift = _mm_cvtsi32_si128(__builtin_ctz(static_cast<unsigned>(tex->width)));
    const uint16_t* texels = ds.texels565;
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneIds = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 zero = _mm256_setzero_ps(), maxDepth = _mm256_set1_ps(65535.0f);
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 dz = _mm256_set1_ps(s.p.dx[kPlaneZ]), dq = _mm256_set1_ps(s.p.dx[kPlaneQ]);
    const __m256 du = _mm256_set1_ps(s.p.dx[kPlaneU]), dv = _mm256_set1_ps(s.p.dx[kPlaneV]);
    const __m256 lanes8 = _mm256_add_ps(_mm256_set1_ps(8.0f), lanes);
    const __m256 offZ[2] = {_mm256_mul_ps(dz, lanes), _mm256_mul_ps(dz, lanes8)};
    const __m256 offQ[2] = {_mm256_mul_ps(dq, lanes), _mm256_mul_ps(dq, lanes8)};
    const __m256 offU[2] = {_mm256_mul_ps(du, lanes), _mm256_mul_ps(du, lanes8)};
    const __m256 offV[2] = {_mm256_mul_ps(dv, lanes), _mm256_mul_ps(dv, lanes8)};
    const __m128 planeA = _mm_loadu_ps(s.p.a);
    const __m128 planeDx = _mm_loadu_ps(s.p.dx);
    const __m128 planeDy = _mm_loadu_ps(s.p.dy);
    const bool write = ds.depthWrite;
    // Two spans of at most four pixels share one block: lanes 0-3 the first, 4-7 the
    // second, each lane offset by its place in its own span, so the same values.
    const __m256 lanesPair = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i laneIdsPair = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256 pairZ = _mm256_mul_ps(dz, lanesPair), pairQ = _mm256_mul_ps(dq, lanesPair);
    const __m256 pairU = _mm256_mul_ps(du, lanesPair), pairV = _mm256_mul_ps(dv, lanesPair);
    auto startOf = [&](const Span& sp) {
        const float fx = static_cast<float>(sp.x) - s.x0;
        const float fy = static_cast<float>(sp.y) - s.y0;
        return _mm_add_ps(_mm_add_ps(planeA, _mm_mul_ps(planeDx, _mm_set1_ps(fx))),
                          _mm_mul_ps(planeDy, _mm_set1_ps(fy)));
    };
    for (int k = 0; k < spanCount; ++k) {
        const Span& sp = spans[k];
        if (sp.count <= 4 && k + 1 < spanCount && spans[k + 1].count <= 4 &&
            sp.x + 4 <= target.width && spans[k + 1].x + 4 <= target.width) {
            const Span& sb = spans[++k];
            uint16_t* colorA = ColorRow(target, sp);
            uint16_t* colorB = ColorRow(target, sb);
            // Depth-tested draws always have a depth buffer.
            uint16_t* depthA = target.depth + static_cast<ptrdiff_t>(sp.y) * target.depthPitch + sp.x;
            uint16_t* depthB = target.depth + static_cast<ptrdiff_t>(sb.y) * target.depthPitch + sb.x;
            const __m256 start8 = _mm256_insertf128_ps(_mm256_castps128_ps256(startOf(sp)),
                                                       startOf(sb), 1);
            const __m256 z0 = _mm256_permutevar8x32_ps(start8, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4));
            const __m256 q0 = _mm256_permutevar8x32_ps(start8, _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5));
            const __m256 u0 = _mm256_permutevar8x32_ps(start8, _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6));
            const __m256 v0 = _mm256_permutevar8x32_ps(start8, _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7));
            __m256 z = _mm256_add_ps(z0, pairZ);
            z = _mm256_min_ps(_mm256_max_ps(z, zero), maxDepth);  // NaN goes to 0
            const __m256i d = _mm256_cvttps_epi32(_mm256_add_ps(z, half));
            const __m128i stored16 = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depthA)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depthB)));
            const __m256i stored = _mm256_cvtepu16_epi32(stored16);
            const __m256i counts = _mm256_setr_epi32(sp.count, sp.count, sp.count, sp.count,
                                                     sb.count, sb.count, sb.count, sb.count);
            const __m256i inSpan = _mm256_cmpgt_epi32(counts, laneIdsPair);
            const __m256i pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(d, stored), inSpan);
            if (_mm256_testz_si256(pass, pass)) continue;
            const __m256 w = _mm256_div_ps(one, _mm256_add_ps(q0, pairQ));
            const __m256i tx = WrapTexels(_mm256_mul_ps(_mm256_add_ps(u0, pairU), w), wmask);
            const __m256i ty = WrapTexels(_mm256_mul_ps(_mm256_add_ps(v0, pairV), w), hmask);
            const __m256i index = _mm256_add_epi32(_mm256_sll_epi32(ty, rowShift), tx);
            const __m128i c16 = FetchTexels(texels, index);
            const __m128i m16 = _mm_packs_epi32(_mm256_castsi256_si128(pass),
                                                _mm256_extracti128_si256(pass, 1));
            const __m128i oldColor = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colorA)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colorB)));
            const __m128i newColor = _mm_blendv_epi8(oldColor, c16, m16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(colorA), newColor);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(colorB), _mm_unpackhi_epi64(newColor, newColor));
            if (write) {
                const __m128i d16 =
                    _mm_packus_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
                const __m128i newDepth = _mm_blendv_epi8(stored16, d16, m16);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(depthA), newDepth);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(depthB),
                                 _mm_unpackhi_epi64(newDepth, newDepth));
            }
            continue;
        }
        const int count = sp.count, room = target.width - sp.x;
        uint16_t* color = ColorRow(target, sp);
        uint16_t* depth = DepthRow(target, sp);
        const float fx = static_cast<float>(sp.x) - s.x0;
        const float fy = static_cast<float>(sp.y) - s.y0;
        const __m128 start = _mm_add_ps(_mm_add_ps(planeA, _mm_mul_ps(planeDx, _mm_set1_ps(fx))),
                                        _mm_mul_ps(planeDy, _mm_set1_ps(fy)));
        const __m256 start8 = _mm256_castps128_ps256(start);
        const __m256 z0 = _mm256_permutevar8x32_ps(start8, _mm256_set1_epi32(0));
        const __m256 q0 = _mm256_permutevar8x32_ps(start8, _mm256_set1_epi32(1));
        const __m256 u0 = _mm256_permutevar8x32_ps(start8, _mm256_set1_epi32(2));
        const __m256 v0 = _mm256_permutevar8x32_ps(start8, _mm256_set1_epi32(3));
        for (int i = 0; i < count; i += 8) {
            const int n = count - i < 8 ? count - i : 8;
            uint16_t dbuf[8], cbuf[8];
            uint16_t* dp = depth + i;
            uint16_t* cp = color + i;
            const bool spill = n < 8 && i + 8 > room;
            if (spill) {
                std::memcpy(dbuf, dp, sizeof(uint16_t) * static_cast<size_t>(n));
                std::memcpy(cbuf, cp, sizeof(uint16_t) * static_cast<size_t>(n));
                dp = dbuf;
                cp = cbuf;
            }
            __m256 oz, oq, ou, ov;
            if (i < 16) {
                const int b = i >> 3;
                oz = offZ[b];
                oq = offQ[b];
                ou = offU[b];
                ov = offV[b];
            } else {
                const __m256 fi = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), lanes);
                oz = _mm256_mul_ps(dz, fi);
                oq = _mm256_mul_ps(dq, fi);
                ou = _mm256_mul_ps(du, fi);
                ov = _mm256_mul_ps(dv, fi);
            }
            __m256 z = _mm256_add_ps(z0, oz);
            z = _mm256_min_ps(_mm256_max_ps(z, zero), maxDepth);  // NaN goes to 0
            const __m256i d = _mm256_cvttps_epi32(_mm256_add_ps(z, half));
            const __m128i stored16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
            const __m256i stored = _mm256_cvtepu16_epi32(stored16);
            const __m256i inSpan = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), laneIds);
            const __m256i pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(d, stored), inSpan);
            if (_mm256_testz_si256(pass, pass)) continue;

            const __m256 w = _mm256_div_ps(one, _mm256_add_ps(q0, oq));
            const __m256i tx = WrapTexels(_mm256_mul_ps(_mm256_add_ps(u0, ou), w), wmask);
            const __m256i ty = WrapTexels(_mm256_mul_ps(_mm256_add_ps(v0, ov), w), hmask);
            const __m256i index = _mm256_add_epi32(_mm256_sll_epi32(ty, rowShift), tx);
            const __m128i c16 = FetchTexels(texels, index);
            const __m128i d16 =
                _mm_packus_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
            const __m128i m16 = _mm_packs_epi32(_mm256_castsi256_si128(pass),
                                                _mm256_extracti128_si256(pass, 1));
            const __m128i oldColor = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), _mm_blendv_epi8(oldColor, c16, m16));
            if (write)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dp),
                                 _mm_blendv_epi8(stored16, d16, m16));
            if (spill) {
                std::memcpy(color + i, cbuf, sizeof(uint16_t) * static_cast<size_t>(n));
                std::memcpy(depth + i, dbuf, sizeof(uint16_t) * static_cast<size_t>(n));
            }
        }
    }
}

bool HaveAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

template <DepthMode kDepth>
SpanShader Select(const DrawState& ds) {
    if (ds.specular) return ShadeSpans<kDepth, Shade::VaryingSpecular>;
    if (ds.varyingColor) return ShadeSpans<kDepth, Shade::Varying>;
    if (!ds.textured) return ShadeSpans<kDepth, Shade::Flat>;
#if defined(__x86_64__)
    if (kDepth == DepthMode::LessEqual && ds.texels565 && ds.texture->pow2 && HaveAvx2())
        return ShadeSpansTex565LessEqualAvx2;
#endif
    return ds.texels565 ? ShadeSpans<kDepth, Shade::Tex565> : ShadeSpans<kDepth, Shade::TexTables>;
}

}  // namespace

SpanShader SelectSpanShader(const DrawState& ds) {
    switch (ds.depthMode) {
        case DepthMode::Off: return Select<DepthMode::Off>(ds);
        case DepthMode::LessEqual: return Select<DepthMode::LessEqual>(ds);
        case DepthMode::Generic: break;
    }
    return Select<DepthMode::Generic>(ds);
}

}  // namespace raster
