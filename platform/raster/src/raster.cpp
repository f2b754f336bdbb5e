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
// Small triangles (setup.cpp marks them: at most 32 columns by 64 rows) skip the walk:
// the three edge functions, biased by one on top-left edges so that "covered" is E > 0,
// are evaluated at the centres of a window of 4 to 32 columns, eight 32-bit lanes at a
// time, and stepped from row to row. A shader with a block form gets the window and the
// edge functions (QuadWalk) and evaluates them as it shades; for the others each row's
// covered lanes become a span. The same integer test decides every centre, so the
// pixels are those of the walk.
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
// Spans from a row's bits (contiguous: the triangle is convex).
struct SpanSink {
    Span spans[kBandRows];
    int n = 0;
    void Add(const DrawState& ds, const TriangleSetup& s, const Target& target, int y, int x,
             uint32_t bits) {
        const int first = __builtin_ctz(bits), last = 31 - __builtin_clz(bits);
        spans[n++] = {y, x + first, last - first + 1};
        if (n == kBandRows) Flush(ds, s, target);
    }
    void Flush(const DrawState& ds, const TriangleSetup& s, const Target& target) {
        if (n > 0) ds.shade(ds, s, target, spans, n);
        n = 0;
    }
};

// Draws without a block shader: kBlocks blocks of eight lanes per row from the
// triangle's first column, each row's covered lanes handed on as a span.
template <int kBlocks>
__attribute__((target("avx2"))) void RasterizeSmallSpans(const DrawState& ds,
                                                         const TriangleSetup& s,
                                                         const Target& target, int top,
                                                         int bottom) {
    const int x0 = s.colLeft;
    alignas(16) int32_t at[4], colSteps[4], rowSteps[4];
    EdgesAt(s, x0, top, at, colSteps, rowSteps);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i e[3][kBlocks], step[3];
    for (int i = 0; i < 3; ++i) {
        const __m256i colStep = _mm256_set1_epi32(colSteps[i]);
        e[i][0] = _mm256_add_epi32(_mm256_set1_epi32(at[i]), _mm256_mullo_epi32(colStep, lanes));
        for (int b = 1; b < kBlocks; ++b)
            e[i][b] = _mm256_add_epi32(e[i][b - 1], _mm256_slli_epi32(colStep, 3));
        step[i] = _mm256_set1_epi32(rowSteps[i]);
    }
    // Lanes right of the triangle's columns never count.
    const uint32_t valid = static_cast<uint32_t>(~(~uint64_t(0) << (s.colRight - x0 + 1)));
    SpanSink spans;
    for (int y = top; y < bottom; ++y) {
        const uint32_t bits = RowCoverage<kBlocks>(e, step) & valid;
        if (bits) spans.Add(ds, s, target, y, x0, bits);
    }
    spans.Flush(ds, s, target);
}

// Draws with a block shader. False when the target is narrower than the window.
__attribute__((target("avx2"), always_inline)) inline bool RasterizeSmallQuads(
    const DrawState& ds, const TriangleSetup& s, const Target& target, int top, int bottom) {
    QuadWalk w;
    if (!SmallWindow(s, target, top, bottom, &w)) return false;
    ds.shadeQuads(ds, s, target, w);
    return true;
}

__attribute__((target("avx2"))) void RasterizeSmall(const DrawState& ds, const TriangleSetup& s,
                                                    const Target& target, int top, int bottom) {
    if (ds.shadeQuads && RasterizeSmallQuads(ds, s, target, top, bottom)) return;
    const int width = s.colRight - s.colLeft + 1;
    if (width <= 8) return RasterizeSmallSpans<1>(ds, s, target, top, bottom);
    if (width <= 16) return RasterizeSmallSpans<2>(ds, s, target, top, bottom);
    RasterizeSmallSpans<4>(ds, s, target, top, bottom);
}
#endif

__attribute__((always_inline)) inline void RasterizeRows(const DrawState& ds,
                                                         const TriangleSetup& s,
                                                         const Target& target, int rowBegin,
                                                         int rowEnd) {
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

}  // namespace

void RasterizeTriangle(const DrawState& ds, const TriangleSetup& s, const Target& target,
                       int rowBegin, int rowEnd) {
    RasterizeRows(ds, s, target, rowBegin, rowEnd);
}

void RasterizeWhole(const DrawState& ds, const TriangleSetup* setups, size_t count,
                    const Target& target) {
    for (size_t k = 0; k < count;) {
        // Runs of small triangles go to the block shader in one call.
        if (ds.shadeQuadRun && setups[k].small) {
            k += ds.shadeQuadRun(ds, setups + k, count - k, target);
            if (k == count) break;
        }
        RasterizeRows(ds, setups[k], target, setups[k].rowTop, setups[k].rowBottom + 1);
        ++k;
    }
}

}  // namespace raster
