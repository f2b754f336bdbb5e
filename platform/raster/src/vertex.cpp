// Vertex stage: one vertex from the caller's buffer to clip space, with its outcode,
// texture coordinates and (when the draw has varying colour) its diffuse colour.
// No lights are ever enabled, so lighting reduces to the constant of state.cpp.
#include <cmath>
#include <cstring>

#include "internal.h"

namespace raster {

uint32_t TransformVertex(const DrawState& ds, const void* vertices, uint32_t index,
                         ClipVertex* out) {
    const auto* base = static_cast<const unsigned char*>(vertices) +
                       static_cast<size_t>(index) * ds.layout.stride;
    float p[3];
    std::memcpy(p, base + ds.layout.position, sizeof p);
    const auto& m = ds.wvp.m;
    // Row vector times matrix: clip = [x y z 1] * WVP.
    const float x = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
    const float y = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
    const float z = p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2];
    const float w = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
    out->x = x;
    out->y = y;
    out->z = z;
    out->w = w;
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

    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w)))
        return kOutNotFinite;
    uint32_t code = 0;
    if (x < -w) code |= kOutLeft;
    if (x > w) code |= kOutRight;
    if (y < -w) code |= kOutBottom;
    if (y > w) code |= kOutTop;
    if (z < 0.0f) code |= kOutNear;
    if (z > w) code |= kOutFar;
    if (x < -ds.guardX * w) code |= kOutGuardLeft;
    if (x > ds.guardX * w) code |= kOutGuardRight;
    if (y < -ds.guardY * w) code |= kOutGuardBottom;
    if (y > ds.guardY * w) code |= kOutGuardTop;
    if (!(w >= kMinW)) code |= kOutW;
    return code;
}

}  // namespace raster
