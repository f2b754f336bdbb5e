// State derivation: turns the caller's State into the DrawState the stages read —
// the combined world * view * projection matrix, the lit vertex colour, the viewport
// transform, the guard band and the span shader for this kind of draw.
#include <cmath>
#include <cstring>
#include <new>

#include "internal.h"

namespace raster {
namespace {

// Largest screen coordinate (pixels, either sign) the setup stage may see. Keeps 16.8
// fixed-point vertices below 2^23 so edge products fit comfortably in 64 bits.
constexpr float kGuardPixels = 32768.0f;
constexpr int kMaxTargetSize = 16384;

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

Matrix Identity() {
    Matrix m;
    std::memset(&m, 0, sizeof m);
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

float Clamp01(float c) {
    c = c > 0.0f ? c : 0.0f;  // NaN goes to 0
    return c < 1.0f ? c : 1.0f;
}

// MODULATE then 565: field(t) = floor(t/255 * c * 31 + 0.5) (63 for green), per channel.
void ModulateTables(float r, float g, float b, uint16_t* tr, uint16_t* tg, uint16_t* tb) {
    for (int t = 0; t < 256; ++t) {
        const float f = static_cast<float>(t) / 255.0f;
        tr[t] = static_cast<uint16_t>(static_cast<uint32_t>(f * r * 31.0f + 0.5f) << 11);
        tg[t] = static_cast<uint16_t>(static_cast<uint32_t>(f * g * 63.0f + 0.5f) << 5);
        tb[t] = static_cast<uint16_t>(static_cast<uint32_t>(f * b * 31.0f + 0.5f));
    }
}

}  // namespace

const uint16_t* ModulatedTexture(const Texture& texture, float r, float g, float b) {
    std::lock_guard<std::mutex> lock(texture.mutex);
    for (int i = 0; i < texture.modulatedCount; ++i) {
        const ModulatedTexels& m = texture.modulated[i];
        if (m.r == r && m.g == g && m.b == b) return m.texels;
    }
    if (texture.modulatedCount == kMaxModulated) return nullptr;
    const size_t n = static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height);
    // Two spare words: the vector pixel path loads 32 bits at the last texel.
    uint16_t* texels = new (std::nothrow) uint16_t[n + 2];
    if (!texels) return nullptr;
    texels[n] = texels[n + 1] = 0;
    uint16_t tr[256], tg[256], tb[256];
    ModulateTables(r, g, b, tr, tg, tb);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t t = texture.argb[i];
        texels[i] =
            static_cast<uint16_t>(tr[(t >> 16) & 0xFF] | tg[(t >> 8) & 0xFF] | tb[t & 0xFF]);
    }
    texture.modulated[texture.modulatedCount++] = {r, g, b, texels};
    return texels;
}

uint16_t PackColor565(float r, float g, float b) {
    const auto r5 = static_cast<uint32_t>(Clamp01(r) * 31.0f + 0.5f);
    const auto g6 = static_cast<uint32_t>(Clamp01(g) * 63.0f + 0.5f);
    const auto b5 = static_cast<uint32_t>(Clamp01(b) * 31.0f + 0.5f);
    return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

State DefaultState(int width, int height) {
    State s;
    std::memset(&s, 0, sizeof s);
    s.world = s.view = s.projection = Identity();
    s.ambient = 0;
    s.lighting = true;
    s.colorVertex = true;
    s.localViewer = true;
    s.diffuseSource = ColorSource::Color1;
    s.specularSource = ColorSource::Color2;
    s.depthEnable = true;
    s.depthWrite = true;
    s.depthFunc = Compare::LessEqual;
    s.cull = Cull::CounterClockwise;
    s.texture = nullptr;
    s.viewport = {0, 0, width, height, 0.0f, 1.0f};
    return s;
}

bool DeriveDrawState(const State& state, const Target& target, const VertexLayout& layout,
                     DrawState* out) {
    DrawState& ds = *out;
    const Viewport& vp = state.viewport;
    if (!target.color || target.width <= 0 || target.height <= 0 || target.width > kMaxTargetSize ||
        target.height > kMaxTargetSize || target.colorPitch < target.width)
        return false;
    if (vp.width <= 0 || vp.height <= 0 || vp.width > kMaxTargetSize ||
        vp.height > kMaxTargetSize || vp.x < -kMaxTargetSize || vp.x > kMaxTargetSize ||
        vp.y < -kMaxTargetSize || vp.y > kMaxTargetSize)
        return false;
    ds.clipX0 = vp.x > 0 ? vp.x : 0;
    ds.clipY0 = vp.y > 0 ? vp.y : 0;
    ds.clipX1 = vp.x + vp.width < target.width ? vp.x + vp.width : target.width;
    ds.clipY1 = vp.y + vp.height < target.height ? vp.y + vp.height : target.height;
    if (ds.clipX0 >= ds.clipX1 || ds.clipY0 >= ds.clipY1) return false;

    ds.wvp = Multiply(Multiply(state.world, state.view), state.projection);
    ds.layout = layout;
    ds.cull = state.cull;
    ds.depthFunc = state.depthFunc;
    ds.depthWrite = state.depthWrite;
    ds.depthMode = DepthMode::Off;
    if (state.depthEnable && target.depth && target.depthPitch >= target.width) {
        ds.depthMode =
            state.depthFunc == Compare::LessEqual ? DepthMode::LessEqual : DepthMode::Generic;
    }

    // sx = X + (1 + xn) W/2, sy = Y + (1 - yn) H/2.
    ds.scaleX = 0.5f * static_cast<float>(vp.width);
    ds.scaleY = 0.5f * static_cast<float>(vp.height);
    ds.offX = static_cast<float>(vp.x) + ds.scaleX;
    ds.offY = static_cast<float>(vp.y) + ds.scaleY;
    const float minZ = std::isfinite(vp.minZ) ? vp.minZ : 0.0f;
    const float maxZ = std::isfinite(vp.maxZ) ? vp.maxZ : 1.0f;
    ds.zOffset = minZ * 65535.0f;
    ds.zScale = (maxZ - minZ) * 65535.0f;
    // |xn| <= guardX keeps |sx| <= kGuardPixels; never smaller than the viewport.
    ds.guardX = (kGuardPixels - std::fabs(ds.offX)) / ds.scaleX;
    ds.guardY = (kGuardPixels - std::fabs(ds.offY)) / ds.scaleY;
    if (ds.guardX < 1.0f) ds.guardX = 1.0f;
    if (ds.guardY < 1.0f) ds.guardY = 1.0f;

    // Vertex colour. Lighting on with no light: clamp01(emissive + ambient_mat * G);
    // the alpha (diffuse source) never reaches an R5G6B5 target, so it is not kept.
    // Lighting off: the vertex diffuse, or white.
    float r = 1.0f, g = 1.0f, b = 1.0f;
    ds.varyingColor = !state.lighting && layout.diffuse >= 0;
    SetupLighting(state, &ds);  // per-vertex lighting: sets ds.lit, varyingColor
    if (state.lighting) {
        const Material& m = state.material;
        const float gr = static_cast<float>((state.ambient >> 16) & 0xFF) / 255.0f;
        const float gg = static_cast<float>((state.ambient >> 8) & 0xFF) / 255.0f;
        const float gb = static_cast<float>(state.ambient & 0xFF) / 255.0f;
        r = Clamp01(m.emissive.r + m.ambient.r * gr);
        g = Clamp01(m.emissive.g + m.ambient.g * gg);
        b = Clamp01(m.emissive.b + m.ambient.b * gb);
    }
    ds.color565 = PackColor565(r, g, b);
    ds.texture = state.texture && state.texture->argb ? state.texture : nullptr;
    ds.textured = ds.texture != nullptr;
    ds.texW = ds.textured ? static_cast<float>(ds.texture->width) : 0.0f;
    ds.texH = ds.textured ? static_cast<float>(ds.texture->height) : 0.0f;
    ds.texels565 = nullptr;
    if (ds.textured && !ds.varyingColor) {
        ModulateTables(r, g, b, ds.modR, ds.modG, ds.modB);
        ds.texels565 = ModulatedTexture(*state.texture, r, g, b);
    }
    ds.avx2 = UseAvx2();
    ds.shade = SelectSpanShader(ds);
    ds.shadeQuads = SelectQuadShader(ds);
    ds.shadeQuadRun = SelectQuadRunShader(ds);
    return true;
}

}  // namespace raster
