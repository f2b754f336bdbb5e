// Vertex stage: one vertex from the caller's buffer to clip space, with its outcode,
// texture coordinates and (when the draw has varying colour) its diffuse colour.
// Unlit by lights, lighting reduces to the constant of state.cpp; lit draws take their
// colours from light.cpp.
#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

#include "internal.h"

namespace raster {
namespace {

// Outcode bits from the lane masks of (x, y, x, y) < -(w, w, gx w, gy w) and of
// (x, y, x, y) > (w, w, gx w, gy w).
constexpr uint32_t LessBits(unsigned m) {
    // Bit k of m is lane k of the compare, so m = 5 (lanes 0 and 2) gives kOutLeft |
    // kOutGuardLeft: x is past both the plain bound and the guard bound.
    return (m & 1 ? uint32_t(kOutLeft) : 0u) | (m & 2 ? uint32_t(kOutBottom) : 0u) |
           (m & 4 ? uint32_t(kOutGuardLeft) : 0u) | (m & 8 ? uint32_t(kOutGuardBottom) : 0u);
}
// Same lane order as LessBits with the opposite sides: lane 1 is y > w, so it maps to the top, and
// lane 3 to the top of the guard band.
constexpr uint32_t GreaterBits(unsigned m) {
    return (m & 1 ? uint32_t(kOutRight) : 0u) | (m & 2 ? uint32_t(kOutTop) : 0u) |
           (m & 4 ? uint32_t(kOutGuardRight) : 0u) | (m & 8 ? uint32_t(kOutGuardTop) : 0u);
}
// A four-lane movemask is a number from 0 to 15, so sixteen entries per direction cover every
// result and TransformVertex needs two lookups instead of eight tests.
struct OutcodeTables {
    uint32_t less[16], greater[16];
    // Both arrays are zeroed first because a constexpr constructor had to initialise every member
    // before C++20; the loop then fills in the real values.
    constexpr OutcodeTables() : less(), greater() {
        for (unsigned m = 0; m < 16; ++m) {
            less[m] = LessBits(m);
            greater[m] = GreaterBits(m);
        }
    }
};
constexpr OutcodeTables kOutcodes;

// The outcode bit where the lane's mask is set.
__attribute__((target("avx2"), always_inline)) inline __m256i Bit(__m256 mask, uint32_t code) {
    // A compare leaves each lane all ones or all zeros, so the AND yields either the whole code or
    // 0, ready to be ORed together.
    return _mm256_and_si256(_mm256_castps_si256(mask), _mm256_set1_epi32(static_cast<int>(code)));
}
// FloorToInt of setup.cpp for eight values below 2^31 in magnitude.
__attribute__((target("avx2"), always_inline)) inline __m256i FloorToInt8(__m256 t) {
    // Truncation rounds towards zero, which is one too high for negative fractions. There the
    // compare gives all ones, that is -1, and the add steps down: -2.5 truncates to -2, -2 > -2.5,
    // result -3. For 2.5 the compare is false and 2 stays.
    const __m256i i = _mm256_cvttps_epi32(t);
    return _mm256_add_epi32(
        i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), t, _CMP_GT_OQ)));
}

// Four consecutive float fields of n <= 8 ClipVertex, from one register per field
// (lane k = vertex k): transposed four by four within each 128-bit half.
static_assert(sizeof(ClipVertex) == 64 && offsetof(ClipVertex, u) == 16 &&
              offsetof(ClipVertex, b) == 32 && offsetof(ClipVertex, sx) == 36 &&
              offsetof(ClipVertex, q) == 48);
__attribute__((target("avx2"), always_inline)) inline void StoreFields(unsigned char* out,
                                                                       size_t offset, uint32_t n,
                                                                       __m256 a, __m256 b, __m256 c,
                                                                       __m256 d) {
    // Within the low half, ab0 is a0 b0 a1 b1 and cd0 is c0 d0 c1 d1. Shuffle 0x44 joins the low
    // pairs into a0 b0 c0 d0 (vertex 0), 0xEE the high pairs (vertex 1). The upper halves do the
    // same for vertices 4 to 7, so r[k] holds vertices k and k + 4.
    const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    const __m256 r[4] = {_mm256_shuffle_ps(ab0, cd0, 0x44), _mm256_shuffle_ps(ab0, cd0, 0xEE),
                         _mm256_shuffle_ps(ab1, cd1, 0x44), _mm256_shuffle_ps(ab1, cd1, 0xEE)};
    out += offset;
    // Both loops stop at n, so a short last batch does not write past the end of the caller's
    // array.
    for (uint32_t k = 0; k < n && k < 4; ++k)
        _mm_storeu_ps(reinterpret_cast<float*>(out + k * sizeof(ClipVertex)),
                      _mm256_castps256_ps128(r[k]));
    for (uint32_t k = 4; k < n; ++k)
        _mm_storeu_ps(reinterpret_cast<float*>(out + k * sizeof(ClipVertex)),
                      _mm256_extractf128_ps(r[k - 4], 1));
}

// Eight vertices per step: the products and sums of TransformVertex in the same order,
// the outcode tests on the same values, and ProjectVertex's division, viewport transform
// and snapping (floor by truncation and a step down, as FloorToInt). Attributes are
// loaded vertex by vertex and turned into columns (positions are gathered instead when
// fewer than 16 bytes follow them in the vertex); gathers take byte offsets from the
// first vertex, so the range must span < 2^31 bytes.
__attribute__((target("avx2"))) void TransformAndProjectVerticesAvx2(const DrawState& ds,
                                                                     const void* vertices,
                                                                     uint32_t first, uint32_t count,
                                                                     ClipVertex* out,
                                                                     uint32_t* codes) {
    const VertexLayout& l = ds.layout;
    // Moving the base to the first vertex lets the lane indices below start at 0, which keeps the
    // 32-bit gather offsets small even when first is large.
    const auto* base = static_cast<const unsigned char*>(vertices) + size_t(first) * l.stride;
    const auto* pos = reinterpret_cast<const float*>(base + l.position);
    const bool textured = l.texcoord >= 0;
    const bool vertexColor = ds.varyingColor && !ds.lit;  // lit: LightVertices
    // Without vertex colour the layout's diffuse offset may be negative, so 0 stands in; the
    // pointer is then not read.
    const auto* dif = reinterpret_cast<const int*>(base + (vertexColor ? l.diffuse : 0));
    const auto& m = ds.wvp.m;
    const __m256i laneIds = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(l.stride));
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    // -0.0f has just the sign bit set: XOR with it negates a value, ANDNOT with it takes the
    // absolute value.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 gx = _mm256_set1_ps(ds.guardX), gy = _mm256_set1_ps(ds.guardY);
    // Below 65536 pixels, a coordinate times 256 stays below 2^24, well inside the range
    // FloorToInt8 can convert.
    const __m256 minW = _mm256_set1_ps(kMinW), limit = _mm256_set1_ps(65536.0f);
    const __m256 offX = _mm256_set1_ps(ds.offX), offY = _mm256_set1_ps(ds.offY);
    const __m256 scaleX = _mm256_set1_ps(ds.scaleX), scaleY = _mm256_set1_ps(ds.scaleY);
    const __m256 zOffset = _mm256_set1_ps(ds.zOffset), zScale = _mm256_set1_ps(ds.zScale);
    const __m256 fixed = _mm256_set1_ps(256.0f), half = _mm256_set1_ps(0.5f);
    // Multiplying by this reciprocal, not dividing by 255, repeats the arithmetic of
    // TransformVertex, so both paths round colours alike.
    const __m256 inv255 = _mm256_set1_ps(1.0f / 255.0f);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    // 16 bytes from the position stay inside the vertex: load them whole.
    const bool wide = l.position >= 0 && uint32_t(l.position) + 16 <= l.stride;
    for (uint32_t i = 0; i < count; i += 8) {
        // With count = 11 the second step has i = 8 and n = 3: eight lanes are still computed, but
        // three are stored.
        const uint32_t n = count - i < 8 ? count - i : 8;
        // Lanes past the end repeat the last vertex.
        const __m256i idx = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(int(i)), laneIds),
                                             _mm256_set1_epi32(int(count - 1)));
        // Gathers read these offsets as signed 32-bit values, hence the size test in
        // TransformAndProjectVertices. With a stride of 32, vertex 13 sits at 416.
        const __m256i off = _mm256_mullo_epi32(idx, stride);
        // The same clamped vertices as idx, as pointers for the plain loads. With count = 11 and i
        // = 8, entries 2 to 7 all point at vertex 10, so unused lanes still read inside the
        // buffer.
        const unsigned char* at[8];
        for (uint32_t k = 0; k < 8; ++k)
            at[k] = base + size_t(i + k < count ? i + k : count - 1) * l.stride;
        __m256 px, py, pz;
        if (wide) {
            // Eight rows of (x, y, z, next) turned into columns: plain loads beat gathers.
            auto row = [&](int k) {
                return _mm_loadu_ps(reinterpret_cast<const float*>(at[k] + l.position));
            };
            // Vertices k and k + 4 share a register because the unpacks and shuffles below work
            // inside each 128-bit half; this pairing makes lane k end up as vertex k.
            const __m256 a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(0)), row(4), 1);
            const __m256 a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(1)), row(5), 1);
            const __m256 a2 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(2)), row(6), 1);
            const __m256 a3 = _mm256_insertf128_ps(_mm256_castps128_ps256(row(3)), row(7), 1);
            // The low half of t0 is x0 x1 y0 y1 and of t1 x2 x3 y2 y3, so 0x44 picks the x column
            // and 0xEE the y column. From t2 and t3 just z is taken; the fourth float belongs to
            // whatever follows the position.
            const __m256 t0 = _mm256_unpacklo_ps(a0, a1), t1 = _mm256_unpacklo_ps(a2, a3);
            const __m256 t2 = _mm256_unpackhi_ps(a0, a1), t3 = _mm256_unpackhi_ps(a2, a3);
            px = _mm256_shuffle_ps(t0, t1, 0x44);
            py = _mm256_shuffle_ps(t0, t1, 0xEE);
            pz = _mm256_shuffle_ps(t2, t3, 0x44);
        } else {
            // Each gather reads four bytes per vertex, so nothing beyond the 12 bytes of the
            // position is touched.
            px = _mm256_i32gather_ps(pos, off, 1);
            py = _mm256_i32gather_ps(pos + 1, off, 1);
            pz = _mm256_i32gather_ps(pos + 2, off, 1);
        }
        // Row vector times matrix with an implied position w of 1, which is why row 3 is added
        // unscaled. Keep the multiplies and adds separate and in this order: a fused or regrouped
        // form rounds differently, and the result could then depend on which path ran.
        __m256 c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, _mm256_set1_ps(m[0][k])),
                                            _mm256_mul_ps(py, _mm256_set1_ps(m[1][k]))),
                              _mm256_mul_ps(pz, _mm256_set1_ps(m[2][k]))),
                _mm256_set1_ps(m[3][k]));
        const __m256 x = c[0], y = c[1], z = c[2], w = c[3];
        // One non-finite component is enough to clear the vertex's lane in the combined mask.
        __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(x, x), zero, _CMP_EQ_OQ);
        finite = _mm256_and_ps(finite, _mm256_cmp_ps(_mm256_sub_ps(y, y), zero, _CMP_EQ_OQ));
        finite = _mm256_and_ps(finite, _mm256_cmp_ps(_mm256_sub_ps(z, z), zero, _CMP_EQ_OQ));
        finite = _mm256_and_ps(finite, _mm256_cmp_ps(_mm256_sub_ps(w, w), zero, _CMP_EQ_OQ));
        // The bounds are scaled by w instead of dividing x and y by it, so the tests work before w
        // is known to be usable.
        const __m256 negW = _mm256_xor_ps(w, sign);
        const __m256 gxw = _mm256_mul_ps(w, gx), gyw = _mm256_mul_ps(w, gy);
        __m256i code = Bit(_mm256_cmp_ps(x, negW, _CMP_LT_OQ), kOutLeft);
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(x, w, _CMP_GT_OQ), kOutRight));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(y, negW, _CMP_LT_OQ), kOutBottom));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(y, w, _CMP_GT_OQ), kOutTop));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(z, zero, _CMP_LT_OQ), kOutNear));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(z, w, _CMP_GT_OQ), kOutFar));
        code = _mm256_or_si256(
            code, Bit(_mm256_cmp_ps(x, _mm256_xor_ps(gxw, sign), _CMP_LT_OQ), kOutGuardLeft));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(x, gxw, _CMP_GT_OQ), kOutGuardRight));
        code = _mm256_or_si256(
            code, Bit(_mm256_cmp_ps(y, _mm256_xor_ps(gyw, sign), _CMP_LT_OQ), kOutGuardBottom));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(y, gyw, _CMP_GT_OQ), kOutGuardTop));
        code = _mm256_or_si256(code, Bit(_mm256_cmp_ps(w, minW, _CMP_LT_OQ), kOutW));
        // Projection, kept only where the outcode allows it.
        const __m256 q = _mm256_div_ps(one, w);
        const __m256 sx = _mm256_add_ps(offX, _mm256_mul_ps(_mm256_mul_ps(x, q), scaleX));
        // Subtracting flips the axis, as clip y points up and screen y down. In a viewport 480
        // high at Y = 0, scaleY and offY are 240, so y/w = 0.5 lands on 120.
        const __m256 sy = _mm256_sub_ps(offY, _mm256_mul_ps(_mm256_mul_ps(y, q), scaleY));
        const __m256 sz = _mm256_add_ps(zOffset, _mm256_mul_ps(_mm256_mul_ps(z, q), zScale));
        const __m256 inRange =
            _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, sx), limit, _CMP_LT_OQ),
                          _mm256_cmp_ps(_mm256_andnot_ps(sign, sy), limit, _CMP_LT_OQ));
        // All ones in lanes the scalar loop would hand to ProjectVertex; the range test may add a
        // bit to these lanes alone.
        const __m256i project = _mm256_cmpeq_epi32(
            _mm256_and_si256(code, _mm256_set1_epi32(int(kOutNoProject))), _mm256_setzero_si256());
        code = _mm256_or_si256(
            code,
            _mm256_andnot_si256(_mm256_castps_si256(inRange),
                                _mm256_and_si256(project, _mm256_set1_epi32(int(kOutNotFinite)))));
        // A non-finite vertex gets exactly kOutNotFinite and loses its other bits, matching the
        // early return in TransformVertex.
        code = _mm256_blendv_epi8(_mm256_set1_epi32(int(kOutNotFinite)), code,
                                  _mm256_castps_si256(finite));
        // Snaps to the nearest 1/256 pixel: 10.3 * 256 = 2636.8, plus 0.5 is 2637.3, floor 2637.
        // Flooring, not truncating, keeps the rounding direction the same on both sides of zero.
        const __m256i fx = FloorToInt8(_mm256_add_ps(_mm256_mul_ps(sx, fixed), half));
        const __m256i fy = FloorToInt8(_mm256_add_ps(_mm256_mul_ps(sy, fixed), half));
        __m256 u = zero, v = zero, r = one, g = one, b = one;
        if (textured) {
            // Pairs (u, v) of vertices 0-1, 4-5 and 2-3, 6-7, then every other lane.
            auto pair = [&](int k) {
                auto uv = [&](int j) {  // 8 bytes, any alignment
                    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[j] + l.texcoord));
                };
                return _mm_castsi128_ps(_mm_unpacklo_epi64(uv(k), uv(k + 1)));
            };
            // uvA holds u0 v0 u1 v1 in its low half and vertices 4 and 5 in its high half; uvB
            // holds 2, 3 and 6, 7. Taking the even lanes of both gives u in vertex order, the odd
            // lanes v.
            const __m256 uvA = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(0)), pair(4), 1);
            const __m256 uvB = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(2)), pair(6), 1);
            u = _mm256_shuffle_ps(uvA, uvB, _MM_SHUFFLE(2, 0, 2, 0));
            v = _mm256_shuffle_ps(uvA, uvB, _MM_SHUFFLE(3, 1, 3, 1));
        }
        if (vertexColor) {
            // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is masked
            // away.
            const __m256i d = _mm256_i32gather_epi32(dif, off, 1);
            r = _mm256_mul_ps(
                _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(d, 16), byteMask)), inv255);
            g = _mm256_mul_ps(
                _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(d, 8), byteMask)), inv255);
            b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(d, byteMask)), inv255);
        }
        auto* o = reinterpret_cast<unsigned char*>(out + i);
        StoreFields(o, offsetof(ClipVertex, x), n, x, y, z, w);
        StoreFields(o, offsetof(ClipVertex, u), n, u, v, r, g);
        // The snapped coordinates are integers; the casts pass their bits through the float
        // registers without converting them.
        StoreFields(o, offsetof(ClipVertex, b), n, b, _mm256_castsi256_ps(fx),
                    _mm256_castsi256_ps(fy), sz);
        // q is written one vertex at a time because a four-float store at its offset would also
        // overwrite the fields after it.
        alignas(32) float qs[8];
        _mm256_store_ps(qs, q);
        for (uint32_t k = 0; k < n; ++k) out[i + k].q = qs[k];
        if (n == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i), code);
        } else {
            // A short batch goes through a local array, since a full store would write past the
            // caller's codes.
            alignas(32) uint32_t cs[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(cs), code);
            for (uint32_t k = 0; k < n; ++k) codes[i + k] = cs[k];
        }
    }
}

}  // namespace

void TransformAndProjectVertices(const DrawState& ds, const void* vertices, uint32_t first,
                                 uint32_t count, ClipVertex* out, uint32_t* outcodes) {
    // The product is taken in 64 bits so that it cannot wrap before the comparison. With a stride
    // of 32, batches of 67108864 vertices or more take the scalar loop.
    if (ds.avx2 && count > 0 && uint64_t(count) * ds.layout.stride < (1u << 31)) {
        TransformAndProjectVerticesAvx2(ds, vertices, first, count, out, outcodes);
        // Must follow the transform, which writes white into r, g and b for lit draws and would
        // overwrite colours set earlier.
        if (ds.lit) LightVertices(ds, vertices, first, count, out);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t code = TransformVertex(ds, vertices, first + i, &out[i]);
        // A vertex is projected only if its outcode permits it, and a failed projection is
        // recorded as kOutNotFinite, so callers need to check nothing but the outcode.
        if (!(code & kOutNoProject) && !ProjectVertex(ds, &out[i])) code |= kOutNotFinite;
        outcodes[i] = code;
    }
}

// Fills in clip position, texture coordinates and colour and returns the outcode; the screen
// position is left to ProjectVertex. The attributes are written even when the result is
// kOutNotFinite.
uint32_t TransformVertex(const DrawState& ds, const void* vertices, uint32_t index,
                         ClipVertex* out) {
    const auto* base =
        static_cast<const unsigned char*>(vertices) + static_cast<size_t>(index) * ds.layout.stride;
    // Copied with memcpy because the caller's layout need not align the floats.
    float p[3];
    std::memcpy(p, base + ds.layout.position, sizeof p);
    const auto& m = ds.wvp.m;
    // The same products and sums per component, in the same order, four at a time.
    const __m128 clip =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), _mm_loadu_ps(m[0])),
                                         _mm_mul_ps(_mm_set1_ps(p[1]), _mm_loadu_ps(m[1]))),
                              _mm_mul_ps(_mm_set1_ps(p[2]), _mm_loadu_ps(m[2]))),
                   _mm_loadu_ps(m[3]));
    // One store fills x, y, z and w, so these four fields must stay adjacent and in this order.
    _mm_storeu_ps(&out->x, clip);
    if (ds.layout.texcoord >= 0) {
        float t[2];
        std::memcpy(t, base + ds.layout.texcoord, sizeof t);
        out->u = t[0];
        out->v = t[1];
    } else {
        out->u = out->v = 0.0f;
    }
    // Lighting takes precedence over the vertex diffuse, as in the AVX2 path. The index is already
    // absolute, hence a range of one vertex.
    if (ds.lit) {
        LightVertices(ds, vertices, index, 1, out);
    } else if (ds.varyingColor) {
        uint32_t c;
        // For example, 0x00FF8000 gives r = 1, g = 128/255 (about 0.502) and b = 0.
        std::memcpy(&c, base + ds.layout.diffuse, sizeof c);
        out->r = static_cast<float>((c >> 16) & 0xFF) * (1.0f / 255.0f);
        out->g = static_cast<float>((c >> 8) & 0xFF) * (1.0f / 255.0f);
        out->b = static_cast<float>(c & 0xFF) * (1.0f / 255.0f);
    } else {
        out->r = out->g = out->b = 1.0f;
    }

    // clip - clip is 0 for every finite value, NaN for infinities and NaN.
    if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(clip, clip), _mm_setzero_ps())) != 15)
        return kOutNotFinite;
    const __m128 xyxy = _mm_movelh_ps(clip, clip);
    const __m128 ww = _mm_shuffle_ps(clip, clip, _MM_SHUFFLE(3, 3, 3, 3));
    // With w = 2 and guardX = 50 the x bounds are 2 and 100. For x = 3 and y = 0 just lane 0
    // exceeds its bound, so greater[1] returns kOutRight without the guard bit.
    const __m128 bound = _mm_mul_ps(ww, _mm_setr_ps(1.0f, 1.0f, ds.guardX, ds.guardY));
    const __m128 negBound = _mm_xor_ps(bound, _mm_set1_ps(-0.0f));
    const float zc = _mm_cvtss_f32(_mm_shuffle_ps(clip, clip, _MM_SHUFFLE(2, 2, 2, 2)));
    const float wc = _mm_cvtss_f32(ww);
    // A negative w can set opposite bits together: x = 0 with w = -1 is both below -w = 1 and
    // above w = -1, giving left and right, along with kOutW if kMinW is above -1.
    return kOutcodes.less[_mm_movemask_ps(_mm_cmplt_ps(xyxy, negBound))] |
           kOutcodes.greater[_mm_movemask_ps(_mm_cmpgt_ps(xyxy, bound))] |
           (zc < 0.0f ? kOutNear : 0u) | (zc > wc ? kOutFar : 0u) | (wc >= kMinW ? 0u : kOutW);
}

}  // namespace raster
