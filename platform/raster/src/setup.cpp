// Setup stage: divide by w, viewport transform, snapping to 16.8 fixed point, culling
// by the sign of the screen-space area, and the plane equations the raster and pixel
// stages interpolate (depth linear in screen space, everything else divided by w).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "internal.h"

namespace raster {
namespace {

// The triangle's edge vectors from vertex 0, in pixels, and 1 / their cross product.
struct PlaneBasis {
    float e1x, e1y, e2x, e2y, invArea;
};

// Depth: z/w is affine in screen space, so its plane comes straight from the values.
Plane SetupLinearPlane(const PlaneBasis& pb, float a0, float a1, float a2) {
    const float d1 = a1 - a0, d2 = a2 - a0;
    return {a0, (d1 * pb.e2y - d2 * pb.e1y) * pb.invArea,
            (d2 * pb.e1x - d1 * pb.e2x) * pb.invArea};
}

// Attributes interpolated perspective-correctly: a/w is affine in screen space; the
// pixel stage divides by the interpolated 1/w.
Plane SetupPerspectivePlane(const PlaneBasis& pb, const float q[3], float a0, float a1,
                            float a2) {
    return SetupLinearPlane(pb, a0 * q[0], a1 * q[1], a2 * q[2]);
}

int32_t CeilDiv256(int32_t v) { return (v + 255) >> 8; }  // arithmetic shift: floor
int32_t FloorDiv256(int32_t v) { return v >> 8; }

// std::floor without the library call (baseline x86-64 has no rounding instruction).
// For |t| < 2^31: truncate, then step down where truncation went up.
int32_t FloorToInt(float t) {
    const auto i = static_cast<int32_t>(t);
    return i - (static_cast<float>(i) > t ? 1 : 0);
}
// Any finite t, the same value std::floor gives (-0 stays -0; from 2^23 up every float
// is a whole number).
float FloorFinite(float t) {
    if (!(std::fabs(t) < 8388608.0f)) return t;
    const float r = static_cast<float>(static_cast<int32_t>(t));
    if (r == t) return t;
    return r > t ? r - 1.0f : r;
}

}  // namespace

bool ProjectVertex(const DrawState& ds, ClipVertex* v) {
    if (!(v->w > 0.0f)) return false;
    const float q = 1.0f / v->w;
    const float sx = ds.offX + v->x * q * ds.scaleX;
    const float sy = ds.offY - v->y * q * ds.scaleY;
    // The guard band bounds these; anything else is float noise or garbage.
    if (!(std::fabs(sx) < 65536.0f && std::fabs(sy) < 65536.0f) || !std::isfinite(q))
        return false;
    v->sx = FloorToInt(sx * 256.0f + 0.5f);
    v->sy = FloorToInt(sy * 256.0f + 0.5f);
    v->sz = ds.zOffset + v->z * q * ds.zScale;
    v->q = q;
    return true;
}

bool SetupTriangle(const DrawState& ds, const ClipVertex& a, const ClipVertex& b,
                   const ClipVertex& c, TriangleSetup* out) {
    const ClipVertex* cv[3] = {&a, &b, &c};
    struct P { int32_t x, y; float z, q; };
    const P sv[3] = {{a.sx, a.sy, a.sz, a.q}, {b.sx, b.sy, b.sz, b.q}, {c.sx, c.sy, c.sz, c.q}};

    // Signed area in (1/256 px)^2; positive = clockwise on screen (y down) = front.
    const int64_t area =
        int64_t(sv[1].x - sv[0].x) * (sv[2].y - sv[0].y) -
        int64_t(sv[2].x - sv[0].x) * (sv[1].y - sv[0].y);
    if (area == 0) return false;
    if (ds.cull == Cull::CounterClockwise && area < 0) return false;
    if (ds.cull == Cull::Clockwise && area > 0) return false;
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);

    const int32_t minX = std::min({sv[0].x, sv[1].x, sv[2].x});
    const int32_t maxX = std::max({sv[0].x, sv[1].x, sv[2].x});
    const int32_t minY = std::min({sv[0].y, sv[1].y, sv[2].y});
    const int32_t maxY = std::max({sv[0].y, sv[1].y, sv[2].y});
    const int32_t colLeft = std::max(CeilDiv256(minX), ds.clipX0);
    const int32_t colRight = std::min(FloorDiv256(maxX), ds.clipX1 - 1);
    if (colLeft > colRight) return false;
    int32_t rowTop = std::max(CeilDiv256(minY), ds.clipY0);
    int32_t rowBottom = std::min(FloorDiv256(maxY), ds.clipY1 - 1);

    TriangleSetup& s = *out;
    for (int i = 0; i < 3; ++i) {
        s.x[i] = sv[order[i]].x;
        s.y[i] = sv[order[i]].y;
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
    // At most 16 columns and 128 rows: every edge function the small path evaluates
    // (the bounding box, widened to 16 lanes) stays below 2^29 in magnitude.
    s.small = maxX - minX < 15 * 256 && maxY - minY < 127 * 256;

    const ClipVertex* v[3] = {cv[order[0]], cv[order[1]], cv[order[2]]};
    const P* p[3] = {&sv[order[0]], &sv[order[1]], &sv[order[2]]};
    s.x0 = static_cast<float>(s.x[0]) * (1.0f / 256.0f);
    s.y0 = static_cast<float>(s.y[0]) * (1.0f / 256.0f);
    PlaneBasis pb;
    pb.e1x = static_cast<float>(s.x[1] - s.x[0]) * (1.0f / 256.0f);
    pb.e1y = static_cast<float>(s.y[1] - s.y[0]) * (1.0f / 256.0f);
    pb.e2x = static_cast<float>(s.x[2] - s.x[0]) * (1.0f / 256.0f);
    pb.e2y = static_cast<float>(s.y[2] - s.y[0]) * (1.0f / 256.0f);
    pb.invArea = static_cast<float>(65536.0 / static_cast<double>(std::llabs(area)));

    s.z = SetupLinearPlane(pb, p[0]->z, p[1]->z, p[2]->z);
    // 1/w scaled so its largest vertex value is 1: the ratios the pixel stage forms
    // are unchanged and the planes stay well inside float range.
    const float qmax = std::max({p[0]->q, p[1]->q, p[2]->q});
    const float q[3] = {p[0]->q / qmax, p[1]->q / qmax, p[2]->q / qmax};
    s.q = SetupLinearPlane(pb, q[0], q[1], q[2]);
    if (ds.textured) {
        // Wrap addressing repeats with period 1, so shifting all three coordinates by
        // the same whole number changes no texel and keeps the values small.
        const float ku = FloorFinite(std::min({v[0]->u, v[1]->u, v[2]->u}));
        const float kv = FloorFinite(std::min({v[0]->v, v[1]->v, v[2]->v}));
        s.u = SetupPerspectivePlane(pb, q, (v[0]->u - ku) * ds.texW, (v[1]->u - ku) * ds.texW,
                                    (v[2]->u - ku) * ds.texW);
        s.v = SetupPerspectivePlane(pb, q, (v[0]->v - kv) * ds.texH, (v[1]->v - kv) * ds.texH,
                                    (v[2]->v - kv) * ds.texH);
    }
    if (ds.varyingColor) {
        s.r = SetupPerspectivePlane(pb, q, v[0]->r, v[1]->r, v[2]->r);
        s.g = SetupPerspectivePlane(pb, q, v[0]->g, v[1]->g, v[2]->g);
        s.b = SetupPerspectivePlane(pb, q, v[0]->b, v[1]->b, v[2]->b);
    }
    return true;
}

}  // namespace raster
