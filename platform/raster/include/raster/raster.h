// Software fixed-function pipeline with Direct3D 9 rules: clears and draws indexed
// triangle lists into caller-owned 16-bit R5G6B5 colour and 16-bit depth buffers.
// Knows nothing of windows or files; the d3d9 facade holds the state and calls in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace raster {

// Row-vector convention: v' = [x y z 1] * M; m[r][c] is Direct3D's _(r+1)(c+1).
struct Matrix {
    float m[4][4];
};

struct Color {
    float r, g, b, a;
};

// Same member order and size as D3DMATERIAL9 (68 bytes).
struct Material {
    Color diffuse, ambient, specular, emissive;
    float power;
};

// A light as Direct3D 9 describes it (D3DLIGHT9's member order and size), in world
// space. Direction need not be unit length; Theta and Phi are full cone angles.
enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };
struct Light {
    LightType type;
    Color diffuse, specular, ambient;
    float position[3];
    float direction[3];
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
constexpr int kMaxLights = 8;

// Where a lighting colour comes from: the material, the vertex's diffuse (colour 1) or
// its specular (colour 2); a vertex colour the format lacks falls back to the material.
enum class ColorSource : uint8_t { Material = 0, Color1 = 1, Color2 = 2 };

enum class Cull : uint8_t { None = 1, Clockwise = 2, CounterClockwise = 3 };
enum class Compare : uint8_t {
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

struct Viewport {
    int x, y, width, height;
    float minZ, maxZ;
};

// Caller-owned buffers. Pitches are in pixels (uint16_t units).
struct Target {
    uint16_t* color;  // R5G6B5: red bits 15-11, green 10-5, blue 4-0
    int colorPitch;
    uint16_t* depth;  // D16 unorm, 0 nearest, 0xFFFF farthest; may be null
    int depthPitch;
    int width, height;
};

// A texture the pipeline samples. Created from 0xAARRGGBB texels (top row first);
// the pipeline keeps them in whatever layout it samples fastest.
struct Texture;
Texture* CreateTexture(int width, int height, const uint32_t* argb);
void DestroyTexture(Texture* texture);
int TextureWidth(const Texture& texture);
int TextureHeight(const Texture& texture);
// Reads texel (x, y) back as 0xAARRGGBB (tests, readback).
uint32_t TextureTexel(const Texture& texture, int x, int y);

// Everything a draw reads. The states not listed keep their Direct3D 9 defaults
// inside the pipeline: solid fill, Gouraud, no blend, no alpha test, no fog, stage 0
// MODULATE(texture, diffuse) / SELECTARG1(texture), point sampling, wrap addressing,
// mip level 0.
struct State {
    Matrix world, view, projection;
    Material material;
    uint32_t ambient;  // D3DRS_AMBIENT, 0xAARRGGBB
    bool lighting;     // D3DRS_LIGHTING
    bool colorVertex;  // D3DRS_COLORVERTEX
    // Lighting with lights (light.cpp): the enabled lights [0, lightCount).
    Light lights[kMaxLights];
    int lightCount;
    bool specularEnable;    // D3DRS_SPECULARENABLE: the specular colour (lit, or the
                            // vertex's with lighting off) added after stage 0
    bool localViewer;       // D3DRS_LOCALVIEWER
    bool normalizeNormals;  // D3DRS_NORMALIZENORMALS
    ColorSource diffuseSource, specularSource, ambientSource, emissiveSource;
    bool depthEnable;        // D3DRS_ZENABLE
    bool depthWrite;         // D3DRS_ZWRITEENABLE
    Compare depthFunc;       // D3DRS_ZFUNC
    Cull cull;               // D3DRS_CULLMODE
    const Texture* texture;  // stage 0; null draws untextured
    Viewport viewport;
};

// Fills a State with the Direct3D 9 defaults for a target of this size.
State DefaultState(int width, int height);

// Where each attribute sits inside one vertex; -1 means absent.
struct VertexLayout {
    uint32_t stride;    // bytes
    int position;       // 3 floats, always present
    int normal;         // 3 floats
    int diffuse;        // one 0xAARRGGBB word
    int texcoord;       // 2 floats (u, v)
    int specular = -1;  // one 0xAARRGGBB word
};

struct DrawCall {
    const void* vertices;
    uint32_t vertexCount;
    VertexLayout layout;
    const uint16_t* indices16;  // exactly one of the two index pointers is set
    const uint32_t* indices32;
    uint32_t firstIndex;  // index of the first index read
    uint32_t triangleCount;
};

// Scratch memory and worker threads; one per device. threads = 0 or 1 runs every
// stage on the calling thread.
struct Context;
// Returns null when out of memory. `threads` is the most that will run each stage (up
// to 64); the workers start at the first batch that wants more than one thread, and
// fewer may start than asked for.
Context* CreateContext(unsigned threads);
void DestroyContext(Context* context);
// The most threads that run each stage, the calling thread included (at least 1).
unsigned ContextThreads(const Context& context);
// How many threads run the batches from now on, from 1 (the calling thread alone) up to
// ContextThreads; a context starts with them all. Unused workers sleep. The picture
// does not depend on the number.
void SetThreads(Context& context, unsigned threads);
unsigned ActiveThreads(const Context& context);

// Clears or draws handed in and not run yet (Finish runs them): whether there are any,
// how many, and how many draws among them.
bool HasQueuedWork(const Context& context);
size_t QueuedCommands(const Context& context);
size_t QueuedDraws(const Context& context);
// How many times queued work has been run (by Finish, or by a draw that filled the
// queue).
uint64_t BatchesRun(const Context& context);

// A rectangle of pixels with exclusive ends; empty when x0 >= x1 or y0 >= y1.
struct Rect {
    int x0, y0, x1, y1;
};

// Declares that from now on the buffers of `target` are written only through this
// context. A clear of a whole buffer then writes only the pixels that may not hold the
// value already (those drawing reached since the last whole clear to that value), and
// DrawnColor says which pixels those are. Until the first whole clear nothing is known.
void TrackTarget(Context& context, const Target& target);
// Something else wrote into the tracked buffers: forget what they hold.
void ForgetContents(Context& context);
// For the tracked target, after the work run so far: true when every colour pixel
// outside the rectangles *drawn holds *value, the colour of the last whole clear.
// *drawn gets one rectangle per band of rows, top to bottom (the same number each
// time, some of them empty), each within its band.
bool DrawnColor(const Context& context, uint16_t* value, std::vector<Rect>* drawn);

enum : uint32_t { kClearColor = 1, kClearDepth = 2 };

// Clears the viewport area of the target. argb is 0xAARRGGBB, z in [0, 1]. A clear of
// the whole target (colour, and depth where it has a depth buffer) drops the work queued
// for that target before it, which it would overwrite anyway.
void Clear(Context& context, const Target& target, const Viewport& viewport, uint32_t flags,
           uint32_t argb, float z);

// Draws the triangle list. Indices that point past vertexCount drop their triangle.
// The state is copied; the vertex and index memory and the texture must stay
// unchanged until Finish returns.
void DrawIndexed(Context& context, const State& state, const Target& target, const DrawCall& call);

// Waits until all work handed in so far has reached the target.
void Finish(Context& context);

}  // namespace raster
