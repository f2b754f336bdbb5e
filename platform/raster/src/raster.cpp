// Raster stage: turns one set-up triangle into horizontal spans of covered pixels.
//
// Fixed point: vertices are 16.8 (1/256 pixel), |coordinate| < 2^24; edge functions are
// exact 64-bit integers in (1/256 px)^2. Pixel (i, j) is sampled at its centre, which
// in Direct3D 9 is the integer point (i, j), i.e. (256i, 256j) in fixed point.
//
// Fill rule (top-left): for the clockwise triangle, edge i->j with dX = xj - xi,
// dY = yj - yi has E(p) = (py - yi) dX - (px - xi) dY, positive inside. A centre with
// E = 0 is covered only on a left edge (dY < 0, running up the screen) or a top edge
// (dY = 0, dX > 0). Horizontal edges are settled by the row range in setup.cpp; each
// other edge bounds px on a row from one side:
//   right edge (dY > 0):  px <= floor((C - 1) / (256 dY))
//   left edge  (dY < 0):  px >= -floor(C / (-256 dY))
// with C = (256 py - yi) dX + xi dY. Both are stepped from row to row exactly by an
// integer quotient/remainder walk, so a span is the same whichever row a band starts on.
//
// Small triangles (setup.cpp marks them: at most 16 columns by 128 rows) skip the walk:
// the three edge functions, biased by one on top-left edges so that "covered" is E > 0,
// are evaluated at the centres of 16 columns at once in 32-bit lanes and stepped from
// row to row; the first and last covered lane of a row give its span. The same integer
// test decides every centre, so the spans are those of the walk.
#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "internal.h"

namespace raster {
namespace {

int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
    int64_t q = n / d;
    if (n % d < 0) --q;
    return q;
}

// floor(N / D) for N = n0 + row * step, walked one row at a time.
struct EdgeWalk {
    int64_t q, r, d, stepQ, stepR;

    void Init(int64_t n, int64_t divisor, int64_t step) {
        d = divisor;
        q = FloorDiv(n, d);
        r = n - q * d;
        stepQ = FloorDiv(step, d);
        stepR = step - stepQ * d;
    }
    void Next() {  // branch-free: the carry is data-dependent and mispredicts
        q += stepQ;
        r += stepR;
        const int64_t carry = -static_cast<int64_t>(r >= d);
        q -= carry;
        r -= d & carry;
    }
};

#if defined(__x86_64__)
__attribute__((target("avx2"))) void RasterizeSmall(const DrawState& ds, const TriangleSetup& s,
                                                   const Target& target, int top, int bottom) {
    const int x0 = s.colLeft;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i lo[3], hi[3], step[3];
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const int32_t dx = s.x[j] - s.x[i], dy = s.y[j] - s.y[i];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        const int64_t e = (int64_t(256) * top - s.y[i]) * dx -
                          (int64_t(256) * x0 - s.x[i]) * dy + (topLeft ? 1 : 0);
        const __m256i colStep = _mm256_set1_epi32(-256 * dy);
        lo[i] = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(e)),
                                 _mm256_mullo_epi32(colStep, lanes));
        hi[i] = _mm256_add_epi32(lo[i], _mm256_slli_epi32(colStep, 3));
        step[i] = _mm256_set1_epi32(256 * dx);
    }
    // Lanes past the last column never count.
    const int32_t width = s.colRight - x0 + 1;
    const __m256i validLo = _mm256_cmpgt_epi32(_mm256_set1_epi32(width), lanes);
    const __m256i validHi = _mm256_cmpgt_epi32(_mm256_set1_epi32(width - 8), lanes);
    const __m256i zero = _mm256_setzero_si256();

    constexpr int kMaxSpans = kBandRows;
    Span spans[kMaxSpans];
    int n = 0;
    if (width <= 8) {  // the common tiny triangle: the first eight lanes only
        for (int y = top; y < bottom; ++y) {
            __m256i in = _mm256_and_si256(validLo, _mm256_cmpgt_epi32(lo[0], zero));
            in = _mm256_and_si256(in, _mm256_cmpgt_epi32(lo[1], zero));
            in = _mm256_and_si256(in, _mm256_cmpgt_epi32(lo[2], zero));
            const auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
            for (int i = 0; i < 3; ++i) lo[i] = _mm256_add_epi32(lo[i], step[i]);
            if (mask == 0) continue;
            const int first = __builtin_ctz(mask), last = 31 - __builtin_clz(mask);
            spans[n++] = {y, x0 + first, last - first + 1};
            if (n == kMaxSpans) {
                ds.shade(ds, s, target, spans, n);
                n = 0;
            }
        }
        if (n > 0) ds.shade(ds, s, target, spans, n);
        return;
    }
    for (int y = top; y < bottom; ++y) {
        __m256i inLo = _mm256_and_si256(validLo, _mm256_cmpgt_epi32(lo[0], zero));
        __m256i inHi = _mm256_and_si256(validHi, _mm256_cmpgt_epi32(hi[0], zero));
        inLo = _mm256_and_si256(inLo, _mm256_cmpgt_epi32(lo[1], zero));
        inHi = _mm256_and_si256(inHi, _mm256_cmpgt_epi32(hi[1], zero));
        inLo = _mm256_and_si256(inLo, _mm256_cmpgt_epi32(lo[2], zero));
        inHi = _mm256_and_si256(inHi, _mm256_cmpgt_epi32(hi[2], zero));
        const uint32_t mask =
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inLo))) |
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inHi))) << 8;
        for (int i = 0; i < 3; ++i) {
            lo[i] = _mm256_add_epi32(lo[i], step[i]);
            hi[i] = _mm256_add_epi32(hi[i], step[i]);
        }
        if (mask == 0) continue;  // a thin sliver may skip rows: no early exit
        const int first = __builtin_ctz(mask), last = 31 - __builtin_clz(mask);
        spans[n++] = {y, x0 + first, last - first + 1};
        if (n == kMaxSpans) {
            ds.shade(ds, s, target, spans, n);
            n = 0;
        }
    }
    if (n > 0) ds.shade(ds, s, target, spans, n);
}
#endif

}  // namespace

void RasterizeTriangle(const DrawState& ds, const TriangleSetup& s, const Target& target,
                       int rowBegin, int rowEnd) {
    const int top = std::max(s.rowTop, rowBegin);
    const int bottom = std::min(s.rowBottom + 1, rowEnd);
    if (top >= bottom) return;
#if defined(__x86_64__)
    if (s.small && ds.avx2) {
        RasterizeSmall(ds, s, target, top, bottom);
        return;
    }
#endif

    EdgeWalk left[2], right[2];
    int nLeft = 0, nRight = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const int64_t dx = int64_t(s.x[j]) - s.x[i];
        const int64_t dy = int64_t(s.y[j]) - s.y[i];
        if (dy == 0) continue;
        const int64_t c = (int64_t(256) * top - s.y[i]) * dx + int64_t(s.x[i]) * dy;
        if (dy > 0) {
            right[nRight++].Init(c - 1, 256 * dy, 256 * dx);
        } else {
            left[nLeft++].Init(c, -256 * dy, 256 * dx);
        }
    }
    if (nLeft == 0 || nRight == 0) return;  // cannot happen for a non-degenerate triangle
    // Always walk two of each: a lone edge is walked twice, which keeps the loop free of
    // branches on the edge count.
    if (nLeft == 1) left[1] = left[0];
    if (nRight == 1) right[1] = right[0];

    const int clipLeft = ds.clipX0, clipRight = ds.clipX1 - 1;
    constexpr int kMaxSpans = kBandRows;
    Span spans[kMaxSpans];
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        int64_t xl = std::max(-left[0].q, -left[1].q);
        int64_t xr = std::min(right[0].q, right[1].q);
        left[0].Next();
        left[1].Next();
        right[0].Next();
        right[1].Next();
        if (xl < clipLeft) xl = clipLeft;
        if (xr > clipRight) xr = clipRight;
        if (xl > xr) continue;

        spans[n++] = {y, static_cast<int>(xl), static_cast<int>(xr - xl) + 1};
        if (n == kMaxSpans) {
            ds.shade(ds, s, target, spans, n);
            n = 0;
        }
    }
    if (n > 0) ds.shade(ds, s, target, spans, n);
}

}  // namespace raster
