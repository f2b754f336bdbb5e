// Types shared by the pipeline stages: the state derived once per draw, the clip-space
// vertex, the screen-space triangle setup, and the texture object. Private to the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raster/raster.h"

namespace raster {

// Pixel rows are processed in bands of this many rows; a band is the unit of work
// handed to a thread and the granularity of binning.
constexpr int kBandRows = 16;

// Texels already modulated by one constant lit colour and converted to 565, so the
// common pixel (texture times a per-draw constant) is one 16-bit load.
struct ModulatedTexels {
    float r, g, b;
    uint16_t* texels;
};
constexpr int kMaxModulated = 16;  // colours cached per texture; more use the tables

struct Texture {
    int width = 0, height = 0;
    bool pow2 = false;         // both sizes powers of two: wrap by mask
    uint32_t* argb = nullptr;  // width * height texels, top row first, 0xAARRGGBB
    mutable std::mutex mutex;  // guards the cache below; entries live until destroyed
    mutable ModulatedTexels modulated[kMaxModulated] = {};
    mutable int modulatedCount = 0;
};

// The texture's texels times (r, g, b) as 565, made on first use; null when the cache
// is full or out of memory (state.cpp).
const uint16_t* ModulatedTexture(const Texture& texture, float r, float g, float b);

enum class DepthMode : uint8_t { Off, LessEqual, Generic };

// Clip-space vertex with the attributes the later stages interpolate.
struct ClipVertex {
    float x, y, z, w;
    float u, v;
    float r, g, b;  // only read when the draw has varying colour
    // Filled by ProjectVertex: screen position in 16.8 fixed point, depth * 65535, 1/w.
    int32_t sx, sy;
    float sz, q;
    float sr, sg, sb;  // specular colour: only read when the draw adds specular
};

// Outcode bits. The first six are the view volume -w<=x<=w, -w<=y<=w, 0<=z<=w;
// a triangle with all three vertices outside one of them is rejected whole. The
// guard-band and w bits say whether the triangle must be clipped geometrically.
enum : uint32_t {
    kOutLeft = 1u << 0,
    kOutRight = 1u << 1,
    kOutBottom = 1u << 2,
    kOutTop = 1u << 3,
    kOutNear = 1u << 4,
    kOutFar = 1u << 5,
    kOutGuardLeft = 1u << 6,
    kOutGuardRight = 1u << 7,
    kOutGuardBottom = 1u << 8,
    kOutGuardTop = 1u << 9,
    kOutW = 1u << 10,          // w below the smallest positive value we divide by
    kOutNotFinite = 1u << 11,  // NaN or infinity somewhere: the triangle is dropped
    kOutViewVolume = kOutLeft | kOutRight | kOutBottom | kOutTop | kOutNear | kOutFar,
    kOutNeedsClip = kOutNear | kOutFar | kOutGuardLeft | kOutGuardRight | kOutGuardBottom |
                    kOutGuardTop | kOutW,
};

// A run of covered pixels [x, x + count) on row y, from the raster stage.
struct Span {
    int y, x, count;
};

// A small triangle for a shader that draws it in blocks of four columns by two rows
// (lanes 0-3 four pixels of a row, lanes 4-7 the four below), from the raster stage: the
// window and the three edge functions at its first pixel. The pixel stage evaluates them
// two rows at a time, eight lanes per group of eight columns, and places the blocks of a
// pair of rows from its first covered column. A pixel is covered when its three edge
// values are positive (the top-left bias is in them), its column is one of `valid` and
// its row is in [top, bottom); only those rows are read or written.
struct QuadWalk {
    int x, top, bottom;  // window: columns [x, x + cols), inside the target
    int cols;            // 4, 8, 16 or 32
    uint32_t valid;      // bit c: column x + c is one of the triangle's
    alignas(16) int32_t e[4], colStep[4], rowStep[4];  // at (x, top), lane 3 unused; steps
};

#if defined(__x86_64__)
// The covered pixels of one row of a small triangle from its edge functions at eight
// columns per block (bit 8b + k: lane k of block b, covered when all three are
// positive), the edge functions then stepped by `step` (to the next row). Used by the
// raster stage and by block shaders, so that both decide coverage alike.
template <int kBlocks>
__attribute__((target("avx2"), always_inline)) inline uint32_t RowCoverage(
    __m256i (&e)[3][kBlocks], const __m256i (&step)[3]) {
    const __m256i zero = _mm256_setzero_si256();
    uint32_t bits = 0;
    for (int b = 0; b < kBlocks; ++b) {
        __m256i in =
            _mm256_and_si256(_mm256_cmpgt_epi32(e[0][b], zero), _mm256_cmpgt_epi32(e[1][b], zero));
        in = _mm256_and_si256(in, _mm256_cmpgt_epi32(e[2][b], zero));
        bits |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(in))) << (8 * b);
        for (int i = 0; i < 3; ++i) e[i][b] = _mm256_add_epi32(e[i][b], step[i]);
    }
    return bits;
}
#endif

// Pixel stage (pixel.cpp): depth test, texture stage 0 and the 565 write for the spans
// of one triangle, or for its blocks. One specialised function per kind of draw.
struct DrawState;
struct TriangleSetup;
using SpanShader = void (*)(const DrawState& ds, const TriangleSetup& s, const Target& target,
                            const Span* spans, int spanCount);
using QuadShader = void (*)(const DrawState& ds, const TriangleSetup& s, const Target& target,
                            const QuadWalk& walk);
// Draws triangles whole from setups[0] on, in order, while they are small and their
// windows fit the target; returns how many it drew.
using QuadRunShader = size_t (*)(const DrawState& ds, const TriangleSetup* setups, size_t count,
                                 const Target& target);

// Lighting with lights, in view space, derived once per draw (light.cpp).
struct ViewLight {
    LightType type;
    float position[3];  // point and spot
    float toLight[3];   // directional: unit vector towards the light
    float axis[3];      // spot: unit direction the light shines in
    float range, attenuation0, attenuation1, attenuation2;
    float cosHalfTheta, cosHalfPhi, falloff;
    Color ambient, diffuse, specular;
};
struct LightSetup {
    float worldView[4][3];  // position: [x y z 1] * worldView
    float normal[3][3];     // normal: [x y z] * normal (inverse transpose)
    ViewLight lights[kMaxLights];
    int count;
    Material material;
    float globalAmbient[3];
    int diffuseOffset, specularOffset, ambientOffset, emissiveOffset;  // -1: the material's
    bool normalize, localViewer, specular;
    bool unlit;  // lighting off: the vertex's colours, its specular added
};

// Everything the stages read for one draw, derived once from State (state.cpp).
struct DrawState {
    Matrix wvp;  // world * view * projection
    VertexLayout layout;
    bool varyingColor;  // per-vertex colour (lighting off with a diffuse, or lit)
    bool textured;
    Cull cull;
    DepthMode depthMode;
    Compare depthFunc;
    bool depthWrite;
    // Viewport transform: sx = offX + xn * scaleX, sy = offY - yn * scaleY.
    float offX, offY, scaleX, scaleY;
    float zOffset, zScale;  // sz = minZ + zn * (maxZ - minZ), pre-scaled by 65535
    float guardX, guardY;   // guard band half-extent in units of w
    // Scissor = viewport clipped to the target, in pixels, exclusive end.
    int clipX0, clipY0, clipX1, clipY1;
    // Lit colour when it is constant over the draw (lighting on, or off without a
    // diffuse): the 565 word for untextured pixels and the modulate tables.
    uint16_t color565;
    uint16_t modR[256], modG[256], modB[256];  // texel channel -> 565 field
    const uint16_t* texels565;                 // texture times the lit colour, when cached
    const Texture* texture;
    float texW, texH;
    SpanShader shade;
    QuadShader shadeQuads;       // null: small triangles are shaded as spans too
    QuadRunShader shadeQuadRun;  // shadeQuads' form for runs; null with it
    bool avx2;                   // UseAvx2(): the AVX2 vertex, setup, raster and pixel paths
    // Lit per vertex (lights enabled, or ambient or emissive from a vertex colour; or
    // lighting off with a vertex specular to add): the vertex stage's colour comes from
    // LightVertices, and varyingColor is set.
    bool lit;
    bool specular;     // lit with SPECULARENABLE: ClipVertex sr..sb, specularPlanes
    LightSetup light;  // when lit
};

// Decides whether the draw is lit per vertex and fills ds->light (light.cpp); reads
// ds->layout.
void SetupLighting(const State& state, DrawState* ds);

// Vertex stage, lit draws (light.cpp): the lit diffuse (r, g, b) and specular (sr, sg,
// sb) of vertices [first, first + count) into out[0, count), clamped to [0, 1].
void LightVertices(const DrawState& ds, const void* vertices, uint32_t first, uint32_t count,
                   ClipVertex* out);

// Derives the per-draw state. Returns false when nothing can be drawn (empty scissor).
bool DeriveDrawState(const State& state, const Target& target, const VertexLayout& layout,
                     DrawState* out);

// 565 word from colour channels in [0, 1] (NaN counts as 0), rounded to nearest.
uint16_t PackColor565(float r, float g, float b);

// Smallest w the setup stage divides by; geometry with smaller w is clipped away.
constexpr float kMinW = 1e-30f;

// Vertex stage (vertex.cpp): transforms vertex `index` and computes its outcode.
uint32_t TransformVertex(const DrawState& ds, const void* vertices, uint32_t index,
                         ClipVertex* out);

// Whether the AVX2 paths run (cpu.cpp): the CPU has AVX2 and TURNTABLE_NO_AVX2 is not
// set. The SSE2 paths are the x86-64 baseline and run everywhere else.
bool UseAvx2();

// Vertex stage, many at once (vertex.cpp): vertices [first, first + count) into out[0,
// count) with their outcodes; those inside the guard band are also projected, and one
// that cannot be projected gets kOutNotFinite. The same bits as TransformVertex followed
// by ProjectVertex. The caller checks that first + count <= the draw's vertex count.
void TransformAndProjectVertices(const DrawState& ds, const void* vertices, uint32_t first,
                                 uint32_t count, ClipVertex* out, uint32_t* outcodes);

// Outcode bits that keep a vertex from being projected before clipping.
constexpr uint32_t kOutNoProject =
    kOutNotFinite | kOutW | kOutGuardLeft | kOutGuardRight | kOutGuardBottom | kOutGuardTop;

// Clip stage (clip.cpp): clips the polygon in place against the planes named by
// `planes` (outcode bits). Returns the number of vertices left (0 or >= 3).
constexpr int kMaxClipVertices = 3 + 7 + 2;
int ClipPolygon(const DrawState& ds, uint32_t planes, ClipVertex* poly, int count);

// Plane equations of the attributes over the screen, four side by side, around the
// triangle's first vertex. Every path evaluates a pixel (x, y) the same way, in this
// order and without fused multiply-adds, so the value depends on the pixel alone:
//   a(x, y) = (a + dy * (y - y0)) + dx * (x - x0)
// with x - x0 and y - y0 exact (whole pixels minus a 16.8 fixed-point origin).
enum : int { kPlaneZ = 0, kPlaneQ = 1, kPlaneU = 2, kPlaneV = 3 };
struct Planes {
    float a[4], dx[4], dy[4];
};

// A set-up's planes of per-vertex colour and specular colour, for the draws that have
// them. They live beside the set-ups (SetupList), so that the common draw, which has
// neither, reads and writes set-ups half the size.
struct ColorPlanes {
    Planes rgb;       // lanes 0-2: colour / w, when varying
    Planes specular;  // lanes 0-2: specular colour / w, when the draw adds it
};

// One screen-space triangle, ready to rasterize. Vertices are in 16.8 fixed point
// (1/256 pixel), ordered so that the signed area is positive (clockwise on screen).
struct TriangleSetup {
    int32_t x[3], y[3];
    int32_t rowTop, rowBottom;  // inclusive pixel rows that may hold covered centres
    int32_t colLeft, colRight;  // inclusive pixel columns, likewise, inside the scissor
    bool small;                 // few enough columns and rows for RasterizeSmall (raster.cpp)
    float x0, y0;               // plane origin: vertex 0 in pixels
    // Lanes kPlaneZ: depth * 65535, linear in screen space; kPlaneQ: 1/w (scaled), which
    // the other attributes are divided by; kPlaneU, kPlaneV: u * texW / w, v * texH / w
    // (textured draws only).
    Planes p;
    // Draws with varying or specular colour: where their planes are (set before the
    // set-up, which writes them there); unused by the others.
    ColorPlanes* color;
};

#if defined(__x86_64__)
// Raster stage, small triangles; shared with the block shaders, which take runs of them
// straight from the set-ups. The three edge functions i -> j of a small triangle side by
// side (lane 3 unused), at pixel (x, y) and biased by one on top-left edges, with their
// steps one column right and one row down (each into four aligned lanes). The small
// bounds keep every product below 2^28, so 32 bits hold them.
__attribute__((target("avx2"), always_inline)) inline void EdgesAt(const TriangleSetup& s, int x,
                                                                   int y, int32_t* at,
                                                                   int32_t* colStep,
                                                                   int32_t* rowStep) {
    const __m128i xi = _mm_setr_epi32(s.x[0], s.x[1], s.x[2], 0);
    const __m128i yi = _mm_setr_epi32(s.y[0], s.y[1], s.y[2], 0);
    const __m128i dx = _mm_sub_epi32(_mm_shuffle_epi32(xi, _MM_SHUFFLE(3, 0, 2, 1)), xi);
    const __m128i dy = _mm_sub_epi32(_mm_shuffle_epi32(yi, _MM_SHUFFLE(3, 0, 2, 1)), yi);
    const __m128i zero = _mm_setzero_si128();
    const __m128i topLeft =
        _mm_or_si128(_mm_cmpgt_epi32(zero, dy),
                     _mm_and_si128(_mm_cmpeq_epi32(dy, zero), _mm_cmpgt_epi32(dx, zero)));
    _mm_store_si128(
        reinterpret_cast<__m128i*>(at),
        _mm_sub_epi32(
            _mm_sub_epi32(_mm_mullo_epi32(_mm_sub_epi32(_mm_set1_epi32(256 * y), yi), dx),
                          _mm_mullo_epi32(_mm_sub_epi32(_mm_set1_epi32(256 * x), xi), dy)),
            topLeft));  // + 1 on top-left edges
    _mm_store_si128(reinterpret_cast<__m128i*>(colStep), _mm_mullo_epi32(dy, _mm_set1_epi32(-256)));
    _mm_store_si128(reinterpret_cast<__m128i*>(rowStep), _mm_slli_epi32(dx, 8));
}

// A small triangle's window for a block shader, rows [top, bottom): it starts at the
// triangle's first column, or further left where it would pass the target's right edge,
// so that the pixel stage reads and writes whole blocks. False when the target is
// narrower than the window.
__attribute__((target("avx2"), always_inline)) inline bool SmallWindow(const TriangleSetup& s,
                                                                       const Target& target,
                                                                       int top, int bottom,
                                                                       QuadWalk* w) {
    const int width = s.colRight - s.colLeft + 1;
    w->cols = width <= 4 ? 4 : width <= 8 ? 8 : width <= 16 ? 16 : 32;
    if (target.width < w->cols) return false;
    w->x = std::min(s.colLeft, target.width - w->cols);
    w->top = top;
    w->bottom = bottom;
    const uint64_t ones = ~uint64_t(0);
    w->valid =
        static_cast<uint32_t>((ones << (s.colLeft - w->x)) & ~(ones << (s.colRight - w->x + 1)));
    EdgesAt(s, w->x, top, w->e, w->colStep, w->rowStep);
    return true;
}
#endif

// Setup stage (setup.cpp). ProjectVertex divides by w, applies the viewport and snaps;
// it returns false for a vertex that cannot be projected (w <= 0, outside the guard
// band). SetupTriangle takes three projected vertices, culls and builds the planes;
// it returns false when the triangle is culled or covers no pixel centre in the scissor.
bool ProjectVertex(const DrawState& ds, ClipVertex* v);
bool SetupTriangle(const DrawState& ds, const ClipVertex& a, const ClipVertex& b,
                   const ClipVertex& c, TriangleSetup* out);

// Setup stage over a run of indexed triangles whose vertices were transformed as one
// range (TransformAndProjectVertices): verts and codes hold vertex lo + k at k, and
// codesAny is the bitwise or of all of codes (0: no vertex has a bit). From
// index position i (a multiple of 3) on, triangles with all vertices outside one plane
// of the view volume or a vertex that is not finite are dropped and the rest are set up
// into out (room for (n - i) / 3), until one needs clipping. Returns the position of
// that triangle, or n; *made is the number of set-ups written.
size_t SetupRun(const DrawState& ds, const ClipVertex* verts, const uint32_t* codes,
                uint32_t codesAny, const uint32_t* idx, uint32_t lo, size_t i, size_t n,
                TriangleSetup* out, size_t* made);

// Raster stage (raster.cpp): walks the rows [rowBegin, rowEnd) of the triangle and
// hands the covered spans to the pixel stage.
void RasterizeTriangle(const DrawState& ds, const TriangleSetup& s, const Target& target,
                       int rowBegin, int rowEnd);
// The same for count triangles in order, each with all its rows.
void RasterizeWhole(const DrawState& ds, const TriangleSetup* setups, size_t count,
                    const Target& target);

// Picks the span shader and, where one exists, the block shader for a derived state
// (pixel.cpp).
SpanShader SelectSpanShader(const DrawState& ds);
QuadShader SelectQuadShader(const DrawState& ds);
QuadRunShader SelectQuadRunShader(const DrawState& ds);

}  // namespace raster
