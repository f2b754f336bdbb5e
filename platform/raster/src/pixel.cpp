// Pixel stage: for each pixel of a span, the depth test on the quantised D16 value,
// texture stage 0 (point sample, wrap, MODULATE with the lit colour) and the R5G6B5
// write. No alpha test, blend, fog or dither exist with the states the pipeline keeps.
//
// Depth stored = floor(clamp01(z) * 65535 + 0.5); the planes carry z * 65535 already.
// Texel (i, j) = (floor(u W) mod W, floor(v H) mod H), non-negative modulo.
// Colour channels go to 5/6/5 bits by round to nearest: floor(c * 31 + 0.5), c * 63.
#include <cstdint>

#include "internal.h"

namespace raster {
namespace {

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

template <DepthMode kDepth, bool kTextured, bool kVarying>
void ShadeSpan(const DrawState& ds, const SpanStart& s, int count, uint16_t* color,
               uint16_t* depth) {
    const Texture* tex = ds.texture;
    const int tw = kTextured ? tex->width : 1;
    const int th = kTextured ? tex->height : 1;
    const bool pow2 = kTextured && tex->pow2;
    const uint32_t* texels = kTextured ? tex->argb : nullptr;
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
        if constexpr (kTextured || kVarying) {
            const float w = 1.0f / (s.q + s.dq * fi);
            uint32_t t = 0xFFFFFFFFu;
            if constexpr (kTextured) {
                const int tx = WrapTexel((s.u + s.du * fi) * w, tw, pow2);
                const int ty = WrapTexel((s.v + s.dv * fi) * w, th, pow2);
                t = texels[static_cast<size_t>(ty) * static_cast<size_t>(tw) +
                           static_cast<size_t>(tx)];
            }
            if constexpr (kVarying) {
                constexpr float k = 1.0f / 255.0f;
                c = PackColor565(static_cast<float>((t >> 16) & 0xFF) * k * (s.r + s.dr * fi) * w,
                                 static_cast<float>((t >> 8) & 0xFF) * k * (s.g + s.dg * fi) * w,
                                 static_cast<float>(t & 0xFF) * k * (s.b + s.db * fi) * w);
            } else {
                c = static_cast<uint16_t>(ds.modR[(t >> 16) & 0xFF] | ds.modG[(t >> 8) & 0xFF] |
                                          ds.modB[t & 0xFF]);
            }
        } else {
            c = ds.color565;
        }
        color[i] = c;
        if constexpr (kDepth != DepthMode::Off) {
            if (write) depth[i] = static_cast<uint16_t>(d);
        }
    }
}

template <DepthMode kDepth>
SpanShader Select(bool textured, bool varying) {
    if (textured) return varying ? ShadeSpan<kDepth, true, true> : ShadeSpan<kDepth, true, false>;
    return varying ? ShadeSpan<kDepth, false, true> : ShadeSpan<kDepth, false, false>;
}

}  // namespace

SpanShader SelectSpanShader(const DrawState& ds) {
    switch (ds.depthMode) {
        case DepthMode::Off: return Select<DepthMode::Off>(ds.textured, ds.varyingColor);
        case DepthMode::LessEqual:
            return Select<DepthMode::LessEqual>(ds.textured, ds.varyingColor);
        case DepthMode::Generic: break;
    }
    return Select<DepthMode::Generic>(ds.textured, ds.varyingColor);
}

}  // namespace raster
