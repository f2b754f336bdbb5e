// turntable-bench: frames per second of the raster engine drawing the program's frame
// (clear both buffers, draw a textured mesh turning under the program's camera) at
// 800x600, headless, beside Mesa's llvmpipe through OSMesa drawing the same meshes with
// the equivalent fixed-function OpenGL state.
//
//   turntable-bench [--threads N] [--seconds S] [--compare OUT_DIR] [--mesh NAME] [--no-peer]
//                   [--frames N] [--assets DIR] [--light] | --help | --version
//
// The first row is the program's own frame: the bundled model (tiger.x in --assets DIR)
// loaded by the program's LoadModel on a headless device, UpdateTransforms at several
// tick counts, Clear, BeginScene, DrawModel, EndScene, then waiting until the device has
// finished (what Present waits for; no present). Clearing both buffers alone is timed
// the same way. The peer draws the same file, loaded by our X file reader and image
// decoder, with the same state.
//
// --threads sets our thread count and the peer's (LP_NUM_THREADS: 0 for one thread,
// else N); default: the CPUs the process may run on (its affinity), at most 8. --compare writes both pictures of each
// mesh as PPM and counts the pixels that differ by more than one step in a channel.
// --mesh NAME runs one mesh only; --no-peer leaves the peer out and --frames N runs a
// fixed number of frames per measurement (both for profiling). The ns/pixel column is
// the median frame time over the mean coverage of the frames timed. A bad argument is
// named with the usage on standard error, status 2; a model that cannot be loaded,
// status 1.
//
// --light draws every mesh lit instead: a white directional light from the camera
// (through the device's SetLight / LightEnable for the model, the pipeline's lights for
// the knots), global ambient 64/255, specular on; the knots get normals averaged from
// their faces and a specular material (0.5, power 16). The peer has GL_LIGHT0 with the
// same light, a local viewer and the specular colour added after the texture.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <d3d9.h>
#include <d3d9_layer.h>
#include <d3dx9.h>
#include <sched.h>
#include <unistd.h>

#include "app.h"
#include "headless_device.h"
#include "image/image.h"
#include "raster/raster.h"
#include "render.h"
#include "system.h"
#include "xfile/xfile.h"

#ifdef TT_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/glext.h>
#endif

#if __has_include("turntable_version.h")
#include "turntable_version.h"
#define TT_VERSION TURNTABLE_VERSION
#elif !defined(TT_VERSION)
#define TT_VERSION "(version unknown)"
#endif

namespace {

constexpr int kWidth = 800, kHeight = 600;
bool gLight = false;  // --light

// ---- Matrices (row vectors, Direct3D conventions) --------------------------------------

using raster::Matrix;

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Matrix Identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

// The program's own matrix builders (d3dx9), in the pipeline's layout.
Matrix FromD3dx(const D3DXMATRIX& d) {
    Matrix m;
    std::memcpy(m.m, d.m, sizeof m.m);
    return m;
}

Matrix RotationY(float a) {
    D3DXMATRIX d;
    D3DXMatrixRotationY(&d, a);
    return FromD3dx(d);
}

struct Vec3 {
    float x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(Vec3 a) {
    const float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// --light: the direction the light travels, from the camera (0, 3, -5) to the origin.
constexpr float kLightDir[3] = {0.0f, -0.51449576f, 0.85749293f};
constexpr uint32_t kLitAmbient = 0xFF404040u;

raster::Light CameraLight() {
    raster::Light l{};
    l.type = raster::LightType::Directional;
    l.diffuse = l.specular = {1, 1, 1, 1};
    std::memcpy(l.direction, kLightDir, sizeof l.direction);
    return l;
}

// ---- Meshes ------------------------------------------------------------------------------

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

struct Subset {
    raster::Material material;
    int texture;  // index into BenchMesh::textures, -1 for none
    uint32_t firstTriangle, triangleCount;
};

// A mesh as the program draws it: one vertex and index list, subsets drawn in turn.
struct BenchMesh {
    std::string name;
    std::vector<unsigned char> vertices;
    uint32_t vertexCount = 0;
    raster::VertexLayout layout{};
    std::vector<uint32_t> indices;
    std::vector<Subset> subsets;
    std::vector<Image> textures;
    uint32_t Triangles() const { return static_cast<uint32_t>(indices.size() / 3); }
};

Image GeneratedTexture() {
    Image img;
    img.width = img.height = 256;
    img.argb.resize(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool check = ((x >> 5) ^ (y >> 5)) & 1;
            const uint32_t r = check ? 230 : uint32_t(x), g = check ? 200 : uint32_t(y),
                           b = check ? 60 : uint32_t((x ^ y) & 255);
            img.argb[size_t(y) * 256 + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return img;
}

raster::Material BenchMaterial() {
    raster::Material m{};
    m.diffuse = {0.9f, 0.85f, 0.8f, 1.0f};
    m.ambient = m.diffuse;  // the program copies diffuse into ambient
    return m;
}

// A (2,3) torus knot tube with segments x sides quads: 2 * segments * sides triangles,
// wound clockwise as seen from outside (front faces under the default culling).
BenchMesh TorusKnot(const char* name, int segments, int sides) {
    BenchMesh mesh;
    mesh.name = name;
    struct V {
        float x, y, z, u, v;
    };
    auto centre = [](float t) {
        const float r = 1.15f + 0.45f * std::cos(3 * t);
        return Vec3{r * std::cos(2 * t), 0.45f * std::sin(3 * t) + 0.1f * std::sin(9 * t),
                    r * std::sin(2 * t)};
    };
    std::vector<V> verts;
    verts.reserve(size_t(segments + 1) * (sides + 1));
    const float kTwoPi = 6.28318530718f;
    for (int i = 0; i <= segments; ++i) {
        const float t = kTwoPi * float(i) / float(segments);
        const Vec3 c = centre(t);
        const Vec3 tangent = Normalize(Sub(centre(t + 1e-3f), centre(t - 1e-3f)));
        const Vec3 n = Normalize(Cross(tangent, Vec3{0, 1, 0}));
        const Vec3 b = Cross(tangent, n);
        for (int j = 0; j <= sides; ++j) {
            const float a = kTwoPi * float(j) / float(sides);
            const float rad = 0.32f * (1.0f + 0.15f * std::sin(5 * t + 3 * a));
            const float ca = std::cos(a) * rad, sa = std::sin(a) * rad;
            verts.push_back({c.x + n.x * ca + b.x * sa, c.y + n.y * ca + b.y * sa,
                             c.z + n.z * ca + b.z * sa, 12.0f * float(i) / float(segments),
                             float(j) / float(sides)});
        }
    }
    auto at = [&](int i, int j) { return uint32_t(i * (sides + 1) + j); };
    auto outward = [&](uint32_t a, uint32_t b, uint32_t c, int i) {
        const Vec3 pa{verts[a].x, verts[a].y, verts[a].z}, pb{verts[b].x, verts[b].y, verts[b].z},
            pc{verts[c].x, verts[c].y, verts[c].z};
        const Vec3 ctr = centre(kTwoPi * (float(i) + 0.5f) / float(segments));
        return Dot(Cross(Sub(pb, pa), Sub(pc, pa)), Sub(pa, ctr)) > 0;
    };
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            uint32_t q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            // Front = clockwise on screen = cross(b - a, c - a) towards the viewer.
            if (!outward(q[0], q[1], q[2], i)) std::swap(q[1], q[3]);
            mesh.indices.insert(mesh.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
    mesh.vertexCount = static_cast<uint32_t>(verts.size());
    mesh.vertices.resize(verts.size() * sizeof(V));
    std::memcpy(mesh.vertices.data(), verts.data(), mesh.vertices.size());
    mesh.layout = {sizeof(V), 0, -1, -1, 12};
    mesh.textures.push_back(GeneratedTexture());
    mesh.subsets.push_back({BenchMaterial(), 0, 0, mesh.Triangles()});
    return mesh;
}

// Extension point for the bundled model: fill `out` from the program's mesh (vertex
// bytes with their layout, 32-bit indices, one attribute id per triangle, a material and
// texture per attribute id) and return true. Triangles are grouped here by attribute, as
// the program's attribute-sorted mesh draws them, subset by subset.
[[maybe_unused]] bool MakeModelMesh(const char* name, const void* vertices, uint32_t vertexCount,
                                    raster::VertexLayout layout, const uint32_t* indices,
                                    const uint32_t* attributes, uint32_t triangleCount,
                                    const std::vector<raster::Material>& materials,
                                    const std::vector<int>& materialTexture,
                                    std::vector<Image> textures, BenchMesh* out) {
    out->name = name;
    out->vertexCount = vertexCount;
    out->layout = layout;
    out->vertices.assign(
        static_cast<const unsigned char*>(vertices),
        static_cast<const unsigned char*>(vertices) + size_t(vertexCount) * layout.stride);
    out->textures = std::move(textures);
    out->indices.clear();
    out->subsets.clear();
    for (uint32_t id = 0; id < materials.size(); ++id) {
        Subset s{materials[id], id < materialTexture.size() ? materialTexture[id] : -1,
                 out->Triangles(), 0};
        for (uint32_t t = 0; t < triangleCount; ++t) {
            if (attributes[t] != id) continue;
            out->indices.insert(out->indices.end(), indices + 3 * t, indices + 3 * t + 3);
            ++s.triangleCount;
        }
        if (s.triangleCount) out->subsets.push_back(s);
    }
    return !out->subsets.empty();
}

// --light: the mesh's vertices again as position, normal, texture coordinates. The
// normals are `normals` (3 per vertex) or, when null, the sum of the face normals (area
// weighted) around each vertex, normalised.
void WithNormals(BenchMesh* mesh, const float* normals) {
    const raster::VertexLayout l = mesh->layout;
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    };
    std::vector<V> verts(mesh->vertexCount, V{});
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        const unsigned char* src = mesh->vertices.data() + size_t(i) * l.stride;
        std::memcpy(&verts[i].x, src + l.position, 12);
        if (l.texcoord >= 0) std::memcpy(&verts[i].u, src + l.texcoord, 8);
        if (normals) std::memcpy(&verts[i].nx, normals + 3 * size_t(i), 12);
    }
    if (!normals) {
        for (size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
            V* c[3] = {&verts[mesh->indices[t]], &verts[mesh->indices[t + 1]],
                       &verts[mesh->indices[t + 2]]};
            const Vec3 n = Cross(Sub({c[1]->x, c[1]->y, c[1]->z}, {c[0]->x, c[0]->y, c[0]->z}),
                                 Sub({c[2]->x, c[2]->y, c[2]->z}, {c[0]->x, c[0]->y, c[0]->z}));
            for (V* v : c) {
                v->nx += n.x;
                v->ny += n.y;
                v->nz += n.z;
            }
        }
        for (V& v : verts) {
            const float len = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
            if (len > 0) {
                v.nx /= len;
                v.ny /= len;
                v.nz /= len;
            }
        }
    }
    mesh->vertices.resize(verts.size() * sizeof(V));
    std::memcpy(mesh->vertices.data(), verts.data(), mesh->vertices.size());
    mesh->layout = {sizeof(V), 0, 12, -1, l.texcoord >= 0 ? 24 : -1};
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out->insert(out->end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The bundled model for the peer: our X file reader and image decoder, materials as the
// program builds them (ambient = diffuse), one texture per textured material.
bool LoadBundledModel(const std::string& dir, BenchMesh* out) {
    std::vector<uint8_t> bytes;
    xfile::Mesh x;
    if (!ReadFile(dir + "/tiger.x", &bytes) ||
        xfile::Load(bytes.data(), bytes.size(), &x) != xfile::Error::Ok)
        return false;
    struct V {
        float x, y, z, u, v;
    };
    const size_t n = x.VertexCount();
    std::vector<V> verts(n);
    for (size_t i = 0; i < n; ++i) {
        verts[i] = {x.positions[3 * i], x.positions[3 * i + 1], x.positions[3 * i + 2], 0, 0};
        if (x.texcoords.size() == 2 * n) {
            verts[i].u = x.texcoords[2 * i];
            verts[i].v = x.texcoords[2 * i + 1];
        }
    }
    std::vector<raster::Material> materials;
    std::vector<int> materialTexture;
    std::vector<Image> textures;
    for (const xfile::Material& m : x.materials) {
        raster::Material r{};
        r.diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]};
        r.ambient = r.diffuse;
        r.emissive = {m.emissive[0], m.emissive[1], m.emissive[2], 1.0f};
        r.power = m.power;
        if (gLight) r.specular = {m.specular[0], m.specular[1], m.specular[2], 1.0f};
        materials.push_back(r);
        int texture = -1;
        image::Image img;
        if (m.hasTexture && !m.textureName.empty() && ReadFile(dir + "/" + m.textureName, &bytes) &&
            image::Decode(bytes.data(), bytes.size(), &img)) {
            texture = static_cast<int>(textures.size());
            textures.push_back({img.width, img.height, std::move(img.argb)});
        }
        materialTexture.push_back(texture);
    }
    const bool made = MakeModelMesh("tiger", verts.data(), static_cast<uint32_t>(n),
                                    {sizeof(V), 0, -1, -1, 12}, x.indices.data(),
                                    x.attributes.data(), static_cast<uint32_t>(x.TriangleCount()),
                                    materials, materialTexture, std::move(textures), out);
    if (made && gLight) WithNormals(out, x.normals.size() == 3 * n ? x.normals.data() : nullptr);
    return made;
}

// ---- Our renderer --------------------------------------------------------------------------

struct Frame {
    std::vector<uint16_t> color = std::vector<uint16_t>(size_t(kWidth) * kHeight);
    std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(kWidth) * kHeight);
    raster::Target Target() {
        return {color.data(), kWidth, depth.data(), kWidth, kWidth, kHeight};
    }
};

// The program's camera and lens (render/draw.cpp).
Matrix ViewMatrix() {
    const D3DXVECTOR3 eye(0.0f, 3.0f, -5.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX d;
    D3DXMatrixLookAtLH(&d, &eye, &at, &up);
    return FromD3dx(d);
}
Matrix ProjectionMatrix() {
    D3DXMATRIX d;
    D3DXMatrixPerspectiveFovLH(&d, D3DX_PI / 4.0f, 1.0f, 1.0f, 100.0f);
    return FromD3dx(d);
}

struct Ours {
    raster::Context* ctx = nullptr;
    std::vector<raster::Texture*> textures;
    const BenchMesh* mesh = nullptr;
    Frame frame;

    Ours(unsigned threads, const BenchMesh& m) : ctx(raster::CreateContext(threads)), mesh(&m) {
        for (const Image& img : m.textures)
            textures.push_back(raster::CreateTexture(img.width, img.height, img.argb.data()));
    }
    ~Ours() {
        for (raster::Texture* t : textures) raster::DestroyTexture(t);
        raster::DestroyContext(ctx);
    }
    void Clear() {
        const raster::Viewport vp{0, 0, kWidth, kHeight, 0, 1};
        raster::Clear(*ctx, frame.Target(), vp, raster::kClearColor | raster::kClearDepth,
                      0xFF000000, 1.0f);
    }
    void Draw(float angle) {
        Clear();
        raster::State s = raster::DefaultState(kWidth, kHeight);
        s.world = RotationY(angle);
        s.view = ViewMatrix();
        s.projection = ProjectionMatrix();
        s.ambient = 0xFFFFFFFF;
        if (gLight) {
            s.lights[0] = CameraLight();
            s.lightCount = 1;
            s.specularEnable = true;
            s.ambient = kLitAmbient;
        }
        for (const Subset& sub : mesh->subsets) {
            s.material = sub.material;
            s.texture = sub.texture >= 0 ? textures[size_t(sub.texture)] : nullptr;
            raster::DrawCall call{};
            call.vertices = mesh->vertices.data();
            call.vertexCount = mesh->vertexCount;
            call.layout = mesh->layout;
            call.indices32 = mesh->indices.data();
            call.firstIndex = sub.firstTriangle * 3;
            call.triangleCount = sub.triangleCount;
            raster::DrawIndexed(*ctx, s, frame.Target(), call);
        }
        raster::Finish(*ctx);
    }
    void ClearOnly() {
        Clear();
        raster::Finish(*ctx);
    }
};

// ---- The program's frame through the device ------------------------------------------------

// Tick counts of the model row: eight views an eighth of a turn apart.
constexpr uint32_t kModelTicks[] = {0, 785, 1571, 2356, 3142, 3927, 4712, 5498};
uint32_t TicksOf(int frame) { return kModelTicks[static_cast<unsigned>(frame) % 8]; }

// The program's stages on a headless device (the states its device stage sets), with
// the model loaded by its own LoadModel from `dir`.
struct Program {
    bool ok = false;
    std::vector<uint16_t> pixels;

    Program(unsigned threads, const std::string& dir) {
        setenv("TURNTABLE_THREADS", std::to_string(threads).c_str(), 1);
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return;
        ok = CreateHeadlessRenderDevice(kWidth, kHeight) == 0 && LoadModel("tiger.x") == 0;
        if (chdir(cwd) != 0) ok = false;
    }
    ~Program() { ReleaseResources(); }
    // --light: the camera light on the program's device, after its own states.
    void Light() {
        D3DLIGHT9 l{};
        const raster::Light r = CameraLight();
        static_assert(sizeof l == sizeof r);
        std::memcpy(&l, &r, sizeof l);
        d3dDevice->SetLight(0, &l);
        d3dDevice->LightEnable(0, TRUE);
        d3dDevice->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        d3dDevice->SetRenderState(D3DRS_AMBIENT, kLitAmbient);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Clear() {
        d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    }
    // The pictures of the checks: waits for the pipeline, then copies 960 KB.
    void ReadBack() { D3D9LayerReadBackBuffer(d3dDevice, &pixels, nullptr, nullptr); }
    // A frame ends when the device has finished drawing it (what Present waits for).
    void Finish() { D3D9LayerFinish(d3dDevice); }
    void Draw(uint32_t ticks) {
        tickCount.store(ticks, std::memory_order_relaxed);
        UpdateTransforms();
        Clear();
        if (SUCCEEDED(d3dDevice->BeginScene())) {
            DrawModel();
            d3dDevice->EndScene();
        }
        Finish();
    }
    void ClearOnly() {
        Clear();
        Finish();
    }
};

// ---- Peer: llvmpipe through OSMesa --------------------------------------------------------

#ifdef TT_HAVE_OSMESA
// The mesh is drawn from buffer objects (vertices and indices uploaded once in Load), as
// an application that cares for speed draws it; client-side arrays cost llvmpipe a copy
// of the arrays in every draw.
struct Peer {
    OSMesaContext ctx = nullptr;
    std::vector<uint16_t> color = std::vector<uint16_t>(size_t(kWidth) * kHeight);
    std::vector<GLuint> textures;
    GLuint buffers[2] = {0, 0};  // vertices, indices
    const BenchMesh* mesh = nullptr;

    bool Init() {
        ctx = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
        if (!ctx || !OSMesaMakeCurrent(ctx, color.data(), GL_UNSIGNED_SHORT_5_6_5, kWidth, kHeight))
            return false;
        OSMesaPixelStore(OSMESA_Y_UP, 0);  // row 0 of the buffer is the top of the picture
        using ClipControlFn = void (*)(GLenum, GLenum);
        auto clipControl = reinterpret_cast<ClipControlFn>(OSMesaGetProcAddress("glClipControl"));
        if (!clipControl) return false;
        clipControl(GL_LOWER_LEFT, 0x935F /* GL_ZERO_TO_ONE */);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        glDisable(GL_DITHER);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_LIGHTING);
        const GLfloat white[4] = {1, 1, 1, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (gLight) {
            const GLfloat black[4] = {0, 0, 0, 1};
            const GLfloat ambient[4] = {64.0f / 255, 64.0f / 255, 64.0f / 255, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
            glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
            glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
            glEnable(GL_LIGHT0);
            glLightfv(GL_LIGHT0, GL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
            glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        }
        return true;
    }
    ~Peer() {
        if (ctx) {
            if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
            if (buffers[0]) glDeleteBuffers(2, buffers);
            OSMesaDestroyContext(ctx);
        }
    }
    void Load(const BenchMesh& m) {
        if (!buffers[0]) glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size()), m.vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * sizeof(uint32_t)),
                     m.indices.data(), GL_STATIC_DRAW);
        if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
        textures.assign(m.textures.size(), 0);
        if (!textures.empty()) glGenTextures(GLsizei(textures.size()), textures.data());
        for (size_t i = 0; i < m.textures.size(); ++i) {
            const Image& img = m.textures[i];
            std::vector<unsigned char> rgba(img.argb.size() * 4);
            for (size_t p = 0; p < img.argb.size(); ++p) {
                rgba[4 * p + 0] = static_cast<unsigned char>(img.argb[p] >> 16);
                rgba[4 * p + 1] = static_cast<unsigned char>(img.argb[p] >> 8);
                rgba[4 * p + 2] = static_cast<unsigned char>(img.argb[p]);
                rgba[4 * p + 3] = static_cast<unsigned char>(img.argb[p] >> 24);
            }
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rgba.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        mesh = &m;
    }
    void Draw(float angle) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Direct3D samples pixel (i, j) at (i, j); OpenGL at the centre (i + 0.5, j + 0.5):
        // shift by half a pixel, +1/W and -1/H in NDC, folded into the projection.
        Matrix shift = Identity();
        shift.m[3][0] = 1.0f / kWidth;
        shift.m[3][1] = -1.0f / kHeight;
        const Matrix proj = Multiply(ProjectionMatrix(), shift);
        const Matrix modelview = Multiply(RotationY(angle), ViewMatrix());
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(&proj.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        if (gLight) {
            // Placed under the view alone: a world-space direction, towards the light.
            const Matrix view = ViewMatrix();
            glLoadMatrixf(&view.m[0][0]);
            const GLfloat towards[4] = {-kLightDir[0], -kLightDir[1], -kLightDir[2], 0};
            glLightfv(GL_LIGHT0, GL_POSITION, towards);
        }
        glLoadMatrixf(&modelview.m[0][0]);
        // Offsets into the bound buffers.
        auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, GLsizei(mesh->layout.stride),
                        at(size_t(mesh->layout.position)));
        if (mesh->layout.texcoord >= 0) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, GLsizei(mesh->layout.stride),
                              at(size_t(mesh->layout.texcoord)));
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (mesh->layout.normal >= 0) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, GLsizei(mesh->layout.stride),
                            at(size_t(mesh->layout.normal)));
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        for (const Subset& sub : mesh->subsets) {
            const raster::Material& m = sub.material;
            if (gLight) {
                glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &m.specular.r);
                glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(m.power, 128.0f));
            }
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.ambient.r);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.diffuse.r);
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.emissive.r);
            if (sub.texture >= 0) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, textures[size_t(sub.texture)]);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            glDrawElements(GL_TRIANGLES, GLsizei(sub.triangleCount * 3), GL_UNSIGNED_INT,
                           at(size_t(sub.firstTriangle) * 3 * sizeof(uint32_t)));
        }
        glFinish();
    }
    void ClearOnly() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
};
#endif

// ---- Measuring -----------------------------------------------------------------------------

// Frames per second of f(frame), from the median frame time over at least `seconds`
// and 3 frames after a warm-up: the median keeps other load on the machine out. The
// frames timed are 1 .. *timed.
int gFixedFrames = 0;  // --frames: exactly this many per measurement (for profiling)
double gPacedHz = 0;   // --paced: each frame starts on a period of this rate, as in the program

// The model's tick count in frame f: the eight views in turn, or with --paced the
// program's own frames, one refresh period apart, so that each frame draws over the last
// as the spinning program does.
uint32_t ModelTicks(int frame) {
    return gPacedHz > 0 ? static_cast<uint32_t>(frame * 1000.0 / gPacedHz) : TicksOf(frame);
}

template <typename F>
double Fps(double seconds, F&& f, int* timed = nullptr) {
    f(0);
    if (gFixedFrames > 0) seconds = 0;
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    double elapsed = 0;
    const int minFrames = gFixedFrames > 0 ? gFixedFrames : 3;
    auto next = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(gPacedHz > 0 ? 1.0 / gPacedHz : 0));
    for (int frame = 1; elapsed < seconds || frame <= minFrames; ++frame) {
        if (gPacedHz > 0) {
            next += period;
            std::this_thread::sleep_until(next);
        }
        const auto t0 = Clock::now();
        f(frame);
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        times.push_back(dt);
        elapsed += gPacedHz > 0 ? 1.0 / gPacedHz : dt;
    }
    if (timed) *timed = static_cast<int>(times.size());
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return 1.0 / times[times.size() / 2];
}

// Mean of coverageOf(f) over the timed frames 1 .. frames: every one of them up to 64,
// else 64 spread evenly over the run.
template <typename F>
double MeanOverFrames(int frames, F&& coverageOf) {
    const int n = std::min(frames, 64);
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += double(coverageOf(1 + int(int64_t(k) * frames / n)));
    return n ? sum / n : 0;
}

float AngleOf(int frame) { return 0.02f * float(frame); }

size_t CoveredPixels(const Frame& f) {
    size_t n = 0;
    for (uint16_t d : f.depth) n += d != 0xFFFF;
    return n;
}

bool WritePpm(const std::string& path, const uint16_t* px) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<unsigned char> row(size_t(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint16_t c = px[size_t(y) * kWidth + x];
            const unsigned r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            row[3 * x] = static_cast<unsigned char>(r << 3 | r >> 2);
            row[3 * x + 1] = static_cast<unsigned char>(g << 2 | g >> 4);
            row[3 * x + 2] = static_cast<unsigned char>(b << 3 | b >> 2);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

// Pixels whose 5/6/5 channels differ by more than one step.
size_t DifferingPixels(const uint16_t* a, const uint16_t* b) {
    size_t n = 0;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        const int dr = std::abs((a[i] >> 11) - (b[i] >> 11));
        const int dg = std::abs(((a[i] >> 5) & 63) - ((b[i] >> 5) & 63));
        const int db = std::abs((a[i] & 31) - (b[i] & 31));
        n += dr > 1 || dg > 1 || db > 1;
    }
    return n;
}

// Hardware threads this process may run on (its CPU affinity), at most 8.
unsigned DefaultThreads() {
    unsigned n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    return std::min(8u, std::max(1u, n));
}

constexpr const char* kMeshNames[] = {"tiger", "knot-1k", "knot-10k", "knot-100k", "knot-1m"};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: turntable-bench [--threads N] [--seconds S] [--compare OUT_DIR] "
                 "[--mesh NAME] [--no-peer] [--frames N] [--paced HZ] [--assets DIR] [--light]\n"
                 "  --threads N    threads for ours and the peer, 0-64 (default: the CPUs this\n"
                 "                 process may use, at most 8; 0 and 1 both mean one)\n"
                 "  --seconds S    time per measurement (default 1)\n"
                 "  --compare DIR  write both pictures of each mesh as PPM and count differences\n"
                 "  --mesh NAME    one mesh only: tiger, knot-1k, knot-10k, knot-100k, knot-1m\n"
                 "  --no-peer      leave the llvmpipe peer out\n"
                 "  --frames N     exactly N frames per measurement (for profiling)\n"
                 "  --paced HZ     start each frame on a period of HZ, as the program does at its\n"
                 "                 refresh: the frame times then include what an idle gap costs,\n"
                 "                 and the model turns from frame to frame as in the program\n"
                 "  --assets DIR   the folder holding tiger.x and its textures\n"
                 "  --light        draw lit: a directional light from the camera, specular on\n"
                 "  --help, --version\n");
}

struct Options {
    unsigned threads = DefaultThreads();
    double seconds = 1.0;
    std::string compareDir, only;
#ifdef TT_ASSETS_DIR
    std::string assets = TT_ASSETS_DIR;
#else
    std::string assets = "assets";
#endif
    bool peerWanted = true;
};

// Whole-string unsigned number in [lo, hi].
bool ParseCount(const char* text, unsigned long lo, unsigned long hi, unsigned long* out) {
    if (!*text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Returns -1 to go on, else the exit status (0 after --help / --version, 2 for a bad
// argument, named on standard error with the usage).
int ParseArgs(int argc, char** argv, Options* o) {
    auto bad = [](const std::string& why) {
        std::fprintf(stderr, "turntable-bench: %s\n", why.c_str());
        Usage(stderr);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("turntable-bench %s\n", TT_VERSION);
            return 0;
        }
        if (a == "--no-peer") {
            o->peerWanted = false;
            continue;
        }
        if (a == "--light") {
            gLight = true;
            continue;
        }
        const bool takesValue = a == "--threads" || a == "--seconds" || a == "--compare" ||
                                a == "--mesh" || a == "--frames" || a == "--assets" ||
                                a == "--paced";
        if (!takesValue) return bad("unknown argument '" + a + "'");
        if (i + 1 >= argc) return bad(a + " needs a value");
        const char* v = argv[++i];
        unsigned long n = 0;
        if (a == "--threads") {
            if (!ParseCount(v, 0, 64, &n))
                return bad("--threads '" + std::string(v) + "': not a thread count (0-64)");
            o->threads = static_cast<unsigned>(n);
        } else if (a == "--frames") {
            if (!ParseCount(v, 1, 1000000, &n))
                return bad("--frames '" + std::string(v) + "': not a frame count (1-1000000)");
            gFixedFrames = static_cast<int>(n);
        } else if (a == "--paced") {
            if (!ParseCount(v, 1, 1000, &n))
                return bad("--paced '" + std::string(v) + "': not a rate in Hz (1-1000)");
            gPacedHz = double(n);
        } else if (a == "--seconds") {
            char* end = nullptr;
            const double s = std::strtod(v, &end);
            if (end == v || *end || !(s > 0 && s <= 3600))
                return bad("--seconds '" + std::string(v) + "': not a time in seconds (0-3600)");
            o->seconds = std::max(0.05, s);
        } else if (a == "--mesh") {
            if (std::find_if(std::begin(kMeshNames), std::end(kMeshNames), [&](const char* m) {
                    return std::strcmp(m, v) == 0;
                }) == std::end(kMeshNames))
                return bad("--mesh '" + std::string(v) +
                           "': no such mesh (tiger, knot-1k, knot-10k, knot-100k, knot-1m)");
            o->only = v;
        } else if (a == "--compare") {
            o->compareDir = v;
        } else {
            o->assets = v;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (const int status = ParseArgs(argc, argv, &opt); status >= 0) return status;
    const unsigned threads = opt.threads;
    const double seconds = opt.seconds;
    const std::string& compareDir = opt.compareDir;
    const std::string& only = opt.only;
    const std::string& assets = opt.assets;
    const bool peerWanted = opt.peerWanted;
    const unsigned ourThreads = std::max(1u, threads);
    if (!compareDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(compareDir, ec);
        if (!std::filesystem::is_directory(compareDir, ec)) {
            std::fprintf(stderr, "turntable-bench: cannot make the folder '%s'\n",
                         compareDir.c_str());
            return 1;
        }
    }

    // Headless: the program's stages report failures on standard error, not in a dialog.
    unsetenv("DISPLAY");
    // Only the meshes asked for are built (the million-triangle knot takes a while).
    std::vector<BenchMesh> meshes;
    const struct {
        const char* name;
        int segments, sides;
    } knots[] = {{"knot-1k", 50, 10},
                 {"knot-10k", 250, 20},
                 {"knot-100k", 1000, 50},
                 {"knot-1m", 5000, 100}};
    for (const auto& k : knots)
        if (only.empty() || only == k.name)
            meshes.push_back(TorusKnot(k.name, k.segments, k.sides));
    if (gLight) {
        for (BenchMesh& m : meshes) {
            WithNormals(&m, nullptr);
            for (Subset& sub : m.subsets) {
                sub.material.specular = {0.5f, 0.5f, 0.5f, 1};
                sub.material.power = 16;
            }
        }
    }

#ifdef TT_HAVE_OSMESA
    // llvmpipe reads its thread count once, when the first context is made.
    const std::string lp = std::to_string(ourThreads == 1 ? 0 : ourThreads);
    setenv("LP_NUM_THREADS", lp.c_str(), 1);
    Peer peer;
    const bool havePeer = peerWanted && peer.Init();
    if (peerWanted && !havePeer) std::fprintf(stderr, "OSMesa context failed: no peer column\n");
#else
    const bool havePeer = false;
    (void)peerWanted;
#endif

    double ourClear = 0, peerClear = 0;
    {
        static const BenchMesh kEmpty;
        Ours ours(ourThreads, meshes.empty() ? kEmpty : meshes.back());
        ourClear = Fps(seconds, [&](int) { ours.ClearOnly(); });
        std::printf("threads: ours %u, peer LP_NUM_THREADS=%s\n", raster::ContextThreads(*ours.ctx),
                    havePeer ? std::getenv("LP_NUM_THREADS") : "-");
    }
#ifdef TT_HAVE_OSMESA
    if (havePeer) peerClear = Fps(seconds, [&](int) { peer.ClearOnly(); });
#endif

    std::printf("%-10s %9s %10s %10s %7s %9s %11s\n", "mesh", "triangles", "ours fps", "peer fps",
                "ratio", "ns/pixel", "frame/clear");
    // The program's frame: device clear, the model's subsets, one back-buffer read.
    double modelFps = 0, deviceClear = 0;
    int status = 0;
    if (only.empty() || only == "tiger") {
        BenchMesh model;
        Program program(ourThreads, assets);
        if (program.ok && gLight) program.Light();
        if (!program.ok || !LoadBundledModel(assets, &model)) {
            std::fprintf(stderr, "turntable-bench: cannot load tiger.x from %s\n", assets.c_str());
            status = 1;
        } else {
            int timed = 0;
            modelFps = Fps(
                seconds, [&](int f) { program.Draw(ModelTicks(f)); }, &timed);
            deviceClear = Fps(seconds, [&](int) { program.ClearOnly(); });
            // The pixels of the timed frames: each of the eight views as often as timed.
            double viewPixels[8], meanCovered = 0;
            for (int k = 0; k < 8; ++k) {
                program.Draw(TicksOf(k));
                program.ReadBack();
                viewPixels[k] = double(std::count_if(program.pixels.begin(), program.pixels.end(),
                                                     [](uint16_t c) { return c != 0; }));
            }
            if (gPacedHz > 0)
                meanCovered = MeanOverFrames(timed, [&](int f) {
                    program.Draw(ModelTicks(f));
                    program.ReadBack();
                    return std::count_if(program.pixels.begin(), program.pixels.end(),
                                         [](uint16_t c) { return c != 0; });
                });
            else
                for (int f = 1; f <= timed; ++f) meanCovered += viewPixels[f % 8] / timed;
            program.Draw(TicksOf(0));
            program.ReadBack();
            const auto covered = static_cast<size_t>(viewPixels[0]);
            double peerFps = 0;
#ifdef TT_HAVE_OSMESA
            if (havePeer) {
                peer.Load(model);
                peerFps = Fps(seconds, [&](int f) { peer.Draw(0.001f * float(TicksOf(f))); });
            }
#endif
            const double ns = meanCovered > 0 ? 1e9 / modelFps / meanCovered : 0;
            char peerText[32] = "-", ratioText[32] = "-";
            if (peerFps > 0) {
                std::snprintf(peerText, sizeof peerText, "%.1f", peerFps);
                std::snprintf(ratioText, sizeof ratioText, "%.2fx", modelFps / peerFps);
            }
            std::printf("%-10s %9u %10.1f %10s %7s %9.2f %10.2fx\n", "tiger", model.Triangles(),
                        modelFps, peerText, ratioText, ns, deviceClear / modelFps);
            if (!compareDir.empty()) {
                WritePpm(compareDir + "/tiger.ours.ppm", program.pixels.data());
#ifdef TT_HAVE_OSMESA
                if (havePeer) {
                    peer.Draw(0.001f * float(TicksOf(0)));
                    WritePpm(compareDir + "/tiger.peer.ppm", peer.color.data());
                    std::printf(
                        "  compare tiger: %zu of %zu covered pixels differ by more "
                        "than one step\n",
                        DifferingPixels(program.pixels.data(), peer.color.data()), covered);
                }
#endif
            }
        }
    }
    for (const BenchMesh& mesh : meshes) {
        if (!only.empty() && mesh.name != only) continue;
        Ours ours(ourThreads, mesh);
        int timed = 0;
        const double fps = Fps(
            seconds, [&](int f) { ours.Draw(AngleOf(f)); }, &timed);
        const double meanCovered = MeanOverFrames(timed, [&](int f) {
            ours.Draw(AngleOf(f));
            return CoveredPixels(ours.frame);
        });
        ours.Draw(AngleOf(0));
        const size_t covered = CoveredPixels(ours.frame);
        double peerFps = 0;
#ifdef TT_HAVE_OSMESA
        if (havePeer) {
            peer.Load(mesh);
            peerFps = Fps(seconds, [&](int f) { peer.Draw(AngleOf(f)); });
        }
#endif
        const double ns = meanCovered > 0 ? 1e9 / fps / meanCovered : 0;
        char peerText[32] = "-", ratioText[32] = "-";
        if (peerFps > 0) {
            std::snprintf(peerText, sizeof peerText, "%.1f", peerFps);
            std::snprintf(ratioText, sizeof ratioText, "%.2fx", fps / peerFps);
        }
        std::printf("%-10s %9u %10.1f %10s %7s %9.2f %10.2fx\n", mesh.name.c_str(),
                    mesh.Triangles(), fps, peerText, ratioText, ns, ourClear / fps);

        if (!compareDir.empty()) {
            ours.Draw(AngleOf(0));
            const std::string base = compareDir + "/" + mesh.name;
            WritePpm(base + ".ours.ppm", ours.frame.color.data());
#ifdef TT_HAVE_OSMESA
            if (havePeer) {
                peer.Draw(AngleOf(0));
                WritePpm(base + ".peer.ppm", peer.color.data());
                std::printf(
                    "  compare %s: %zu of %zu covered pixels differ by more than one "
                    "step\n",
                    mesh.name.c_str(), DifferingPixels(ours.frame.color.data(), peer.color.data()),
                    covered);
            }
#endif
        }
    }
    char peerClearText[32] = "-";
    if (peerClear > 0) std::snprintf(peerClearText, sizeof peerClearText, "%.1f", peerClear);
    std::printf("%-10s %9s %10.1f %10s\n", "clear-only", "-", ourClear, peerClearText);
    if (modelFps > 0) {
        const double frameUs = 1e6 / modelFps, clearUs = 1e6 / deviceClear;
        std::printf("device: program frame %.1f us, clearing both buffers alone %.1f us\n", frameUs,
                    clearUs);
        std::printf("model frame / clear: %.2fx\n", frameUs / clearUs);
    }
    return status;
}
