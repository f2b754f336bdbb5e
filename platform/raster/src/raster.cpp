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
    void Next() {
        q += stepQ;
        r += stepR;
        if (r >= d) {
            ++q;
            r -= d;
        }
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

    const int clipLeft = ds.clipX0, clipRight = ds.clipX1 - 1;
    for (int y = top; y < bottom; ++y) {
        int64_t xl = -left[0].q, xr = right[0].q;
        if (nLeft == 2) xl = std::max(xl, -left[1].q);
        if (nRight == 2) xr = std::min(xr, right[1].q);
        for (int k = 0; k < nLeft; ++k) left[k].Next();
        for (int k = 0; k < nRight; ++k) right[k].Next();
        if (xl < clipLeft) xl = clipLeft;
        if (xr > clipRight) xr = clipRight;
        if (xl > xr) continue;

        const int x = static_cast<int>(xl);
        const float fx = static_cast<float>(x) - s.x0;
        const float fy = static_cast<float>(y) - s.y0;
        SpanStart sp;
        sp.z = s.z.a + s.z.dx * fx + s.z.dy * fy;
        sp.dz = s.z.dx;
        sp.q = s.q.a + s.q.dx * fx + s.q.dy * fy;
        sp.dq = s.q.dx;
        if (ds.textured) {
            sp.u = s.u.a + s.u.dx * fx + s.u.dy * fy;
            sp.du = s.u.dx;
            sp.v = s.v.a + s.v.dx * fx + s.v.dy * fy;
            sp.dv = s.v.dx;
        }
        if (ds.varyingColor) {
            sp.r = s.r.a + s.r.dx * fx + s.r.dy * fy;
            sp.dr = s.r.dx;
            sp.g = s.g.a + s.g.dx * fx + s.g.dy * fy;
            sp.dg = s.g.dx;
            sp.b = s.b.a + s.b.dx * fx + s.b.dy * fy;
            sp.db = s.b.dx;
        }
        uint16_t* color = target.color + static_cast<ptrdiff_t>(y) * target.colorPitch + x;
        uint16_t* depth = target.depth
                              ? target.depth + static_cast<ptrdiff_t>(y) * target.depthPitch + x
                              : nullptr;
        ds.shade(ds, sp, static_cast<int>(xr - xl) + 1, color, depth);
    }
}

}  // namespace raster
