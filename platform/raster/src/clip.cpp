// Clip stage: Sutherland-Hodgman clipping of one triangle in clip space against the
// near plane z >= 0, the far plane z <= w, w >= kMinW and, only for triangles reaching
// outside it, the guard band |x| <= gx*w, |y| <= gy*w. Inside the guard band the
// rasterizer scissors to the viewport instead, which gives the same pixels.
#include <cstring>

#include "internal.h"

namespace raster {
namespace {

float PlaneDistance(const DrawState& ds, uint32_t plane, const ClipVertex& v) {
    switch (plane) {
        case kOutNear:
            return v.z;
        case kOutFar:
            return v.w - v.z;
        case kOutW:
            return v.w - kMinW;
        case kOutGuardLeft:
            return v.x + ds.guardX * v.w;
        case kOutGuardRight:
            return ds.guardX * v.w - v.x;
        case kOutGuardBottom:
            return v.y + ds.guardY * v.w;
        default:
            return ds.guardY * v.w - v.y;  // kOutGuardTop
    }
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    r.u = a.u + (b.u - a.u) * t;
    r.v = a.v + (b.v - a.v) * t;
    r.r = a.r + (b.r - a.r) * t;
    r.g = a.g + (b.g - a.g) * t;
    r.b = a.b + (b.b - a.b) * t;
    r.sr = a.sr + (b.sr - a.sr) * t;
    r.sg = a.sg + (b.sg - a.sg) * t;
    r.sb = a.sb + (b.sb - a.sb) * t;
    return r;
}

// One plane. The intersection is always computed from the inside vertex towards the
// outside one, so an edge shared by two triangles is cut at the same point in both.
int ClipAgainstPlane(const DrawState& ds, uint32_t plane, const ClipVertex* in, int count,
                     ClipVertex* out) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (n + 2 > kMaxClipVertices) return 0;  // only reachable through float noise
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % count];
        const float da = PlaneDistance(ds, plane, a);
        const float db = PlaneDistance(ds, plane, b);
        const bool ina = da >= 0.0f, inb = db >= 0.0f;
        if (ina) out[n++] = a;
        if (ina != inb) {
            out[n++] = ina ? Lerp(a, b, da / (da - db)) : Lerp(b, a, db / (db - da));
        }
    }
    return n;
}

}  // namespace

int ClipPolygon(const DrawState& ds, uint32_t planes, ClipVertex* poly, int count) {
    static constexpr uint32_t kOrder[] = {
        kOutNear, kOutW, kOutFar, kOutGuardLeft, kOutGuardRight, kOutGuardBottom, kOutGuardTop};
    ClipVertex scratch[kMaxClipVertices];
    ClipVertex* src = poly;
    ClipVertex* dst = scratch;
    for (uint32_t plane : kOrder) {
        if (!(planes & plane)) continue;
        count = ClipAgainstPlane(ds, plane, src, count, dst);
        if (count < 3) return 0;
        ClipVertex* t = src;
        src = dst;
        dst = t;
    }
    if (src != poly) std::memcpy(poly, src, sizeof(ClipVertex) * static_cast<size_t>(count));
    return count;
}

}  // namespace raster
