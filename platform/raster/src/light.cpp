// Lighting stage: Direct3D 9's fixed-function vertex lighting with lights, computed in
// view space. Per vertex, with N the transformed normal, V the view-space position and
// for each light L (unit, towards the light), attenuation A and spot factor S:
//   diffuse  = Ce + Ca (G + sum A S La) + Cd sum A S Ld max(N.L, 0)
//   specular = Cs sum A S Ls (N.H)^P, H = norm(L + norm(-V)) (or (0, 0, -1) for the
//              view vector without LOCALVIEWER), only where N.L > 0 and P > 0
// each clamped to [0, 1]. A = 1 / (a0 + a1 d + a2 d^2) for point and spot lights within
// their range (outside it the light adds nothing), 1 for directional ones. S = 1 inside
// the inner cone, 0 outside the outer, ((rho - cos(Phi/2)) / (cos(Theta/2) -
// cos(Phi/2)))^Falloff between, rho the cosine between the spot axis and -L. With
// lighting off, a draw comes here only to carry the vertex specular colour.
#include <cmath>
#include <cstring>

#include "internal.h"

namespace raster {
namespace {

float Clamp01(float c) {
    c = c > 0.0f ? c : 0.0f;  // NaN goes to 0
    return c < 1.0f ? c : 1.0f;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v / |v|, or v unchanged when it has no length.
void Normalize(float* v) {
    const float len2 = Dot(v, v);
    if (!(len2 > 0.0f)) return;
    const float k = 1.0f / std::sqrt(len2);
    v[0] *= k;
    v[1] *= k;
    v[2] *= k;
}

// [x y z w] * m for the upper 3 (w = 0: a direction) or 4 (w = 1: a point) rows.
void TransformRow(const Matrix& m, const float* v, float w, float* out) {
    for (int c = 0; c < 3; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + w * m.m[3][c];
}

// The offset of the vertex colour a source names, or -1 for the material's.
int SourceOffset(ColorSource source, const VertexLayout& layout, bool colorVertex) {
    if (!colorVertex) return -1;
    if (source == ColorSource::Color1) return layout.diffuse;
    if (source == ColorSource::Color2) return layout.specular;
    return -1;
}

Color ReadColor(const unsigned char* vertex, int offset, const Color& material) {
    if (offset < 0) return material;
    uint32_t c;
    std::memcpy(&c, vertex + offset, sizeof c);
    return {static_cast<float>((c >> 16) & 0xFF) * (1.0f / 255.0f),
            static_cast<float>((c >> 8) & 0xFF) * (1.0f / 255.0f),
            static_cast<float>(c & 0xFF) * (1.0f / 255.0f),
            static_cast<float>(c >> 24) * (1.0f / 255.0f)};
}

}  // namespace

void SetupLighting(const State& state, DrawState* out) {
    DrawState& ds = *out;
    LightSetup& ls = ds.light;
    const VertexLayout& layout = ds.layout;
    ds.lit = false;
    ds.specular = false;
    if (!state.lighting) {
        // Lighting off: the vertex colours as they are; this stage is needed only for a
        // vertex specular colour, which SPECULARENABLE adds after the texture.
        if (!state.specularEnable || layout.specular < 0) return;
        ds.lit = ds.varyingColor = ds.specular = true;
        ls.unlit = true;
        return;
    }
    ls.unlit = false;
    ls.ambientOffset = SourceOffset(state.ambientSource, layout, state.colorVertex);
    ls.emissiveOffset = SourceOffset(state.emissiveSource, layout, state.colorVertex);
    const int count = state.lightCount < kMaxLights ? state.lightCount : kMaxLights;
    // With no light and ambient and emissive from the material, every vertex has the
    // same colour: state.cpp's constant.
    if (count <= 0 && ls.ambientOffset < 0 && ls.emissiveOffset < 0) return;
    ds.lit = true;
    ds.varyingColor = true;
    ls.diffuseOffset = SourceOffset(state.diffuseSource, layout, state.colorVertex);
    ls.specularOffset = SourceOffset(state.specularSource, layout, state.colorVertex);
    ls.material = state.material;
    ls.globalAmbient[0] = static_cast<float>((state.ambient >> 16) & 0xFF) / 255.0f;
    ls.globalAmbient[1] = static_cast<float>((state.ambient >> 8) & 0xFF) / 255.0f;
    ls.globalAmbient[2] = static_cast<float>(state.ambient & 0xFF) / 255.0f;
    ls.normalize = state.normalizeNormals;
    ls.localViewer = state.localViewer;
    // Without power or lights the specular sum is 0 everywhere: nothing to add.
    ls.specular = state.specularEnable && state.material.power > 0.0f && count > 0;
    ds.specular = ls.specular;

    // World * view, and the inverse transpose of its upper 3x3 for normals: the
    // cofactor matrix over the determinant (zero normals when it is singular).
    Matrix wv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            wv.m[i][j] = state.world.m[i][0] * state.view.m[0][j] +
                         state.world.m[i][1] * state.view.m[1][j] +
                         state.world.m[i][2] * state.view.m[2][j] +
                         state.world.m[i][3] * state.view.m[3][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) ls.worldView[i][j] = wv.m[i][j];
    const auto& a = wv.m;
    float cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    const float det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    const float inv = det != 0.0f && std::isfinite(det) ? 1.0f / det : 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ls.normal[i][j] = cof[i][j] * inv;

    ls.count = count;
    for (int k = 0; k < count; ++k) {
        const Light& l = state.lights[k];
        ViewLight& v = ls.lights[k];
        v.type = l.type;
        TransformRow(state.view, l.position, 1.0f, v.position);
        float d[3];
        TransformRow(state.view, l.direction, 0.0f, d);
        Normalize(d);
        v.axis[0] = d[0];
        v.axis[1] = d[1];
        v.axis[2] = d[2];
        v.toLight[0] = -d[0];
        v.toLight[1] = -d[1];
        v.toLight[2] = -d[2];
        v.range = l.range;
        v.attenuation0 = l.attenuation0;
        v.attenuation1 = l.attenuation1;
        v.attenuation2 = l.attenuation2;
        v.cosHalfTheta = std::cos(0.5f * l.theta);
        v.cosHalfPhi = std::cos(0.5f * l.phi);
        v.falloff = l.falloff;
        v.ambient = l.ambient;
        v.diffuse = l.diffuse;
        v.specular = l.specular;
    }
}

void LightVertices(const DrawState& ds, const void* vertices, uint32_t first, uint32_t count,
                   ClipVertex* out) {
    const LightSetup& ls = ds.light;
    const VertexLayout& layout = ds.layout;
    const Material& mat = ls.material;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* vertex = static_cast<const unsigned char*>(vertices) +
                             static_cast<size_t>(first + i) * layout.stride;
        ClipVertex& o = out[i];
        if (ls.unlit) {
            const Color d = ReadColor(vertex, layout.diffuse, {1.0f, 1.0f, 1.0f, 1.0f});
            const Color sp = ReadColor(vertex, layout.specular, {0.0f, 0.0f, 0.0f, 0.0f});
            o.r = d.r;
            o.g = d.g;
            o.b = d.b;
            o.sr = sp.r;
            o.sg = sp.g;
            o.sb = sp.b;
            continue;
        }
        float p[3], pos[3], n[3] = {0.0f, 0.0f, 0.0f}, normal[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(p, vertex + layout.position, sizeof p);
        for (int c = 0; c < 3; ++c)
            pos[c] = p[0] * ls.worldView[0][c] + p[1] * ls.worldView[1][c] +
                     p[2] * ls.worldView[2][c] + ls.worldView[3][c];
        if (layout.normal >= 0) {
            std::memcpy(n, vertex + layout.normal, sizeof n);
            for (int c = 0; c < 3; ++c)
                normal[c] =
                    n[0] * ls.normal[0][c] + n[1] * ls.normal[1][c] + n[2] * ls.normal[2][c];
            if (ls.normalize) Normalize(normal);
        }
        float toEye[3] = {0.0f, 0.0f, -1.0f};
        if (ls.specular && ls.localViewer) {
            toEye[0] = -pos[0];
            toEye[1] = -pos[1];
            toEye[2] = -pos[2];
            Normalize(toEye);
        }
        float amb[3] = {ls.globalAmbient[0], ls.globalAmbient[1], ls.globalAmbient[2]};
        float dif[3] = {0.0f, 0.0f, 0.0f}, spe[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < ls.count; ++k) {
            const ViewLight& l = ls.lights[k];
            float toLight[3], f = 1.0f;
            if (l.type == LightType::Directional) {
                std::memcpy(toLight, l.toLight, sizeof toLight);
            } else {
                for (int c = 0; c < 3; ++c) toLight[c] = l.position[c] - pos[c];
                const float d = std::sqrt(Dot(toLight, toLight));
                if (!(d <= l.range)) continue;
                if (d > 0.0f)
                    for (float& c : toLight) c /= d;
                f = 1.0f / (l.attenuation0 + l.attenuation1 * d + l.attenuation2 * d * d);
                if (l.type == LightType::Spot) {
                    const float rho = -Dot(l.axis, toLight);
                    if (rho <= l.cosHalfPhi) continue;
                    if (rho <= l.cosHalfTheta)
                        f *= std::pow((rho - l.cosHalfPhi) / (l.cosHalfTheta - l.cosHalfPhi),
                                      l.falloff);
                }
            }
            amb[0] += l.ambient.r * f;
            amb[1] += l.ambient.g * f;
            amb[2] += l.ambient.b * f;
            const float nl = Dot(normal, toLight);
            if (!(nl > 0.0f)) continue;
            dif[0] += l.diffuse.r * nl * f;
            dif[1] += l.diffuse.g * nl * f;
            dif[2] += l.diffuse.b * nl * f;
            if (!ls.specular) continue;
            float h[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]};
            Normalize(h);
            const float nh = Dot(normal, h);
            if (!(nh > 0.0f)) continue;
            const float s = std::pow(nh, mat.power) * f;
            spe[0] += l.specular.r * s;
            spe[1] += l.specular.g * s;
            spe[2] += l.specular.b * s;
        }
        const Color ce = ReadColor(vertex, ls.emissiveOffset, mat.emissive);
        const Color ca = ReadColor(vertex, ls.ambientOffset, mat.ambient);
        const Color cd = ReadColor(vertex, ls.diffuseOffset, mat.diffuse);
        o.r = Clamp01(ce.r + ca.r * amb[0] + cd.r * dif[0]);
        o.g = Clamp01(ce.g + ca.g * amb[1] + cd.g * dif[1]);
        o.b = Clamp01(ce.b + ca.b * amb[2] + cd.b * dif[2]);
        if (ds.specular) {
            const Color cs = ReadColor(vertex, ls.specularOffset, mat.specular);
            o.sr = Clamp01(cs.r * spe[0]);
            o.sg = Clamp01(cs.g * spe[1]);
            o.sb = Clamp01(cs.b * spe[2]);
        }
    }
}

}  // namespace raster
