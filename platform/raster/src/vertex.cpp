// Vertex stage: one vertex from the caller's buffer to clip space, with its outcode,
// texture coordinates and (when the draw has varying colour) its diffuse colour.
// No lights are ever enabled, so lighting reduces to the constant of state.cpp.
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "internal.h"

namespace raster {
namespace {

#if defined(__x86_64__)
// Outcode bits from the lane masks of (x, y, x, y) < -(w, w, gx w, gy w) and of
// (x, y, x, y) > (w, w, gx w, gy w).
constexpr uint32_t LessBits(unsigned m) {
    return (m & 1 ? uint32_t(kOutLeft) : 0u) | (m & 2 ? uint32_t(kOutBottom) : 0u) | (m & 4 ? uint32_t(kOutGuardLeft) : 0u) |
           (m & 8 ? uint32_t(kOutGuardBottom) : 0u);
}
constexpr uint32_t GreaterBits(unsigned m) {
    return (m & 1 ? uint32_t(kOutRight) : 0u) | (m & 2 ? uint32_t(kOutTop) : 0u) | (m & 4 ? uint32_t(kOutGuardRight) : 0u) |
           (m & 8 ? uint32_t(kOutGuardTop) : 0u);
}
struct OutcodeTables {
    uint32_t less[16], greater[16];
    constexpr OutcodeTables() : less(), greater() {
        for (unsigned m = 0; m < 16; ++m) {
            less[m] = LessBits(m);
            greater[m] = GreaterBits(m);
        }
    }
};
constexpr OutcodeTables kOutcodes;
#endif

}  // namespace

uint32_t TransformVertex(const DrawState& ds, const void* vertices, uint32_t index,
                         ClipVertex* out) {
    const auto* base = static_cast<const unsigned char*>(vertices) +
                       static_cast<size_t>(index) * ds.layout.stride;
    float p[3];
    std::memcpy(p, base + ds.layout.position, sizeof p);
    const auto& m = ds.wvp.m;
#if defined(__x86_64__)
    // The same products and sums per component, in the same order, four at a time.
    const __m128 clip = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), _mm_loadu_ps(m[0])),
                              _mm_mul_ps(_mm_set1_ps(p[1]), _mm_loadu_ps(m[1]))),
                   _mm_mul_ps(_mm_set1_ps(p[2]), _mm_loadu_ps(m[2]))),
        _mm_loadu_ps(m[3]));
    _mm_storeu_ps(&out->x, clip);
#else
    // Row vector times matrix: clip = [x y z 1] * WVP.
    const float x = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
    const float y = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
    const float z = p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2];
    const float w = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
    out->x = x;
    out->y = y;
    out->z = z;
    out->w = w;
#endif
    if (ds.layout.texcoord >= 0) {
        float t[2];
        std::memcpy(t, base + ds.layout.texcoord, sizeof t);
        out->u = t[0];
        out->v = t[1];
    } else {
        out->u = out->v = 0.0f;
    }
    if (ds.varyingColor) {
        uint32_t c;
        std::memcpy(&c, base + ds.layout.diffuse, sizeof c);
        out->r = static_cast<float>((c >> 16) & 0xFF) * (1.0f / 255.0f);
        out->g = static_cast<float>((c >> 8) & 0xFF) * (1.0f / 255.0f);
        out->b = static_cast<float>(c & 0xFF) * (1.0f / 255.0f);
    } else {
        out->r = out->g = out->b = 1.0f;
    }

#if defined(__x86_64__)
    // clip - clip is 0 for every finite value, NaN for infinities and NaN.
    if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(clip, clip), _mm_setzero_ps())) != 15)
        return kOutNotFinite;
    const __m128 xyxy = _mm_movelh_ps(clip, clip);
    const __m128 ww = _mm_shuffle_ps(clip, clip, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 bound = _mm_mul_ps(ww, _mm_setr_ps(1.0f, 1.0f, ds.guardX, ds.guardY));
    const __m128 negBound = _mm_xor_ps(bound, _mm_set1_ps(-0.0f));
    const float zc = _mm_cvtss_f32(_mm_shuffle_ps(clip, clip, _MM_SHUFFLE(2, 2, 2, 2)));
    const float wc = _mm_cvtss_f32(ww);
    return kOutcodes.less[_mm_movemask_ps(_mm_cmplt_ps(xyxy, negBound))] |
           kOutcodes.greater[_mm_movemask_ps(_mm_cmpgt_ps(xyxy, bound))] |
           (zc < 0.0f ? kOutNear : 0u) | (zc > wc ? kOutFar : 0u) |
           (wc >= kMinW ? 0u : kOutW);
#else
    // v - v is 0 for every finite v, NaN for infinities and NaN.
    if (!((x - x) + (y - y) + (z - z) + (w - w) == 0.0f)) return kOutNotFinite;
    const float gx = ds.guardX * w, gy = ds.guardY * w;
    auto bit = [](bool b, uint32_t code) { return b ? code : 0u; };  // branch-free
    return bit(x < -w, kOutLeft) | bit(x > w, kOutRight) | bit(y < -w, kOutBottom) |
           bit(y > w, kOutTop) | bit(z < 0.0f, kOutNear) | bit(z > w, kOutFar) |
           bit(x < -gx, kOutGuardLeft) | bit(x > gx, kOutGuardRight) |
           bit(y < -gy, kOutGuardBottom) | bit(y > gy, kOutGuardTop) |
           bit(!(w >= kMinW), kOutW);
#endif
}

}  // namespace raster
