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
#include <algorithm>
#include <cstdint>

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

}  // namespace

void RasterizeTriangle(const DrawState& ds, const TriangleSetup& s, const Target& target,
                       int rowBegin, int rowEnd) {
    const int top = std::max(s.rowTop, rowBegin);
    const int bottom = std::min(s.rowBottom + 1, rowEnd);
    if (top >= bottom) return;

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
