// Model tables with texture lookup, the framing camera, and drawing one picture.
#include "scene.h"

#include <d3d9.h>
#include <d3d9_layer.h>
#include <d3dx9.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "cli.h"
#include "render.h"
#include "system.h"
#include "xfile/xfile.h"

namespace frame {
namespace {

// The texture of one name: as the platform spells it, then by its last component.
// Prints nothing; *tried lists what was tried.
IDirect3DTexture9* LoadTexture(const std::string& name, const TextureRules& rules,
                               std::string* tried) {
    IDirect3DTexture9* texture = nullptr;
    // Only for the messages and the comparisons below; the first load gets the name as given.
    std::string spelled = name;
    for (char& c : spelled)
        if (c == '\\') c = '/';
    // The paths as the user knows them: from where the tool was started.
    const std::string here = rules.folder.empty() ? "" : rules.folder + "/";
    *tried = "\"" + (spelled[0] == '/' ? "" : here) + spelled + "\" (any case)";
    if (SUCCEEDED(D3DXCreateTextureFromFileA(d3dDevice, name.c_str(), &texture))) return texture;
    if (!rules.find) return nullptr;
    const std::string last = tools::LastComponent(name);
    if (last != spelled) *tried += ", \"" + here + last + "\" (any case)";
    // "." and ".." name folders, so they are not looked up. The search is in the current folder,
    // which must already be the model's.
    const std::string found = last == "." || last == ".." ? "" : tools::FindNoCase(".", last);
    // A match equal to spelled would only repeat the load that has just failed.
    if (!found.empty() && found != spelled &&
        SUCCEEDED(D3DXCreateTextureFromFileA(d3dDevice, found.c_str(), &texture)))
        return texture;
    return nullptr;
}

// A matrix that moves points by (x, y, z). Direct3D multiplies row vectors from the left, so the
// offset stands in the fourth row.
D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Clears and draws once, reading back the 565 picture.
std::vector<uint16_t> DrawOnce(D3DCOLOR clear) {
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    // When the scene cannot begin, the picture read back is just the clear colour.
    if (SUCCEEDED(d3dDevice->BeginScene())) {
        DrawModel();
        d3dDevice->EndScene();
    }
    std::vector<uint16_t> pixels;
    UINT w = 0, h = 0;
    D3D9LayerReadBackBuffer(d3dDevice, &pixels, &w, &h);
    return pixels;
}

// A white directional light along the view over a dim ambient, so that a face turned to
// the camera takes its full diffuse colour and one seen edge-on a quarter of it;
// specular where the material has power.
void Light(const View& view, double elevation) {
    D3DLIGHT9 light;
    std::memset(&light, 0, sizeof light);
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.75f, 0.75f, 0.75f, 1.0f};
    light.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    // DrawPicture puts the eye at distance * (0, sin, -cos), so this points from the eye to the
    // origin. At 30 degrees it is (0, -0.5, 0.866).
    light.Direction = {0.0f, -float(std::sin(elevation)), float(std::cos(elevation))};
    if (!view.fit && !view.tilt) light.Direction = {0.0f, -3.0f, 5.0f};  // the program's eye
    d3dDevice->SetLight(0, &light);
    d3dDevice->LightEnable(0, TRUE);
    // 0x40 of 255 is about 0.25, which with the light's 0.75 makes 1 for a face turned to the
    // light. Both scale the same colour, because LoadModelTables copies diffuse into ambient.
    d3dDevice->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
    d3dDevice->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    // Normals are brought back to length 1 after the transforms, so a scale in them would not
    // change the brightness.
    d3dDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
}

}  // namespace

// Fills the globals step by step; each failure path releases what the earlier steps made, so the
// caller gets a whole model or none. The globals must not hold an earlier model, as they are
// overwritten without a release. A texture that fails does not end the loop: the others are still
// tried and reported, and the release comes at the end.
int LoadModelTables(const char* fileName, const std::vector<uint8_t>& bytes,
                    const std::string& label, const TextureRules& rules, bool normals) {
    ID3DXBuffer* materialBuffer = nullptr;
    DWORD count = 0;
    const HRESULT hr = D3DXLoadMeshFromXA(fileName, D3DXMESH_SYSTEMMEM, d3dDevice, nullptr,
                                          &materialBuffer, nullptr, &count, &modelMesh);
    if (FAILED(hr)) {
        // The HRESULT gives no reason a user could act on, so the same bytes go through the reader
        // again for its text; the mesh it fills is thrown away. The preset reason stands when
        // xfile::Load does not replace it.
        xfile::Mesh mesh;
        std::string reason = "the mesh cannot be built";
        xfile::Load(bytes.data(), bytes.size(), &mesh, &reason);
        std::fprintf(stderr, "%s: %s (HRESULT 0x%08X)\n", label.c_str(), reason.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    materialCount = count;
    if (normals && !(modelMesh->GetFVF() & D3DFVF_NORMAL)) {
        // Lighting needs normals the file did not give: made from the faces.
        ID3DXMesh* withNormals = nullptr;
        if (FAILED(modelMesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, modelMesh->GetFVF() | D3DFVF_NORMAL,
                                           d3dDevice, &withNormals)) ||
            FAILED(D3DXComputeNormals(withNormals, nullptr))) {
            std::fprintf(stderr, "%s: cannot add normals to the mesh\n", label.c_str());
            // Still null when it was the clone that failed, set when only the normals did.
            if (withNormals) withNormals->Release();
            materialBuffer->Release();
            ReleaseModelTables();
            return 1;
        }
        modelMesh->Release();
        modelMesh = withNormals;
    }
    const auto* materials = static_cast<const D3DXMATERIAL*>(materialBuffer->GetBufferPointer());
    materialTable = new (std::nothrow) D3DMATERIAL9[materialCount];
    // The () sets each entry to null. A material without a texture stays that way, and
    // ReleaseModelTables can test every entry even if loading stops halfway.
    textureTable = new (std::nothrow) IDirect3DTexture9*[materialCount]();
    if (!materialTable || !textureTable) {
        materialBuffer->Release();
        ReleaseModelTables();
        return 1;
    }
    // One load per name: models often give many materials the same texture.
    std::map<std::string, IDirect3DTexture9*> byName;
    int status = 0;
    for (uint32_t i = 0; i < materialCount; ++i) {
        materialTable[i] = materials[i].MatD3D;
        // X file materials carry no ambient colour, so the diffuse one stands in; otherwise
        // ambient light would add nothing to the model.
        materialTable[i].Ambient = materialTable[i].Diffuse;
        const char* name = materials[i].pTextureFilename;
        if (!name || !*name) continue;
        // A failed load stays in the map as null, so a missing texture named by ten materials is
        // tried and reported once.
        auto [it, added] = byName.try_emplace(name, nullptr);
        if (added) {
            std::string tried;
            it->second = LoadTexture(name, rules, &tried);
            if (!it->second) {
                std::fprintf(stderr, "%s: texture \"%s\" %s; tried %s\n", label.c_str(), name,
                             rules.allowMissing ? "missing, drawn untextured" : "does not load",
                             tried.c_str());
                if (!rules.allowMissing) status = 1;
            }
        }
        textureTable[i] = it->second;
        // Each table entry owns a reference beside the map's own. A texture used by three
        // materials has the map's one and three more; the loop below drops the map's, and
        // ReleaseModelTables drops the three.
        if (textureTable[i]) textureTable[i]->AddRef();
    }
    for (auto& [name, texture] : byName)
        if (texture) texture->Release();
    materialBuffer->Release();
    if (status) ReleaseModelTables();
    return status;
}

// Also works on half-built tables: null pointers are skipped, and all are reset, so a second call
// does nothing. materialCount is cleared last because the texture loop needs it.
void ReleaseModelTables() {
    delete[] materialTable;
    materialTable = nullptr;
    if (textureTable) {
        for (uint32_t i = 0; i < materialCount; ++i)
            if (textureTable[i]) textureTable[i]->Release();
        delete[] textureTable;
        textureTable = nullptr;
    }
    if (modelMesh) modelMesh->Release();
    modelMesh = nullptr;
    materialCount = 0;
}

// Takes two passes over the vertices, one for the box and one for the farthest distance from its
// middle. Vertices (0,0,0), (4,0,0) and (0,2,0) give the centre (2,1,0) and the radius sqrt(5),
// about 2.24. The mesh must be loaded; one that is empty or cannot be locked gives radius 0, which
// DrawPicture replaces by 1.
Sphere ModelSphere() {
    Sphere s;
    const DWORD n = modelMesh->GetNumVertices();
    void* data = nullptr;
    if (n == 0 || FAILED(modelMesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) return s;
    const DWORD stride = modelMesh->GetNumBytesPerVertex();
    // A vertex starts with its position, three floats, whatever follows it; the stride steps over
    // normals and texture coordinates.
    auto at = [&](DWORD v) {
        float p[3];
        std::memcpy(p, static_cast<const char*>(data) + size_t(v) * stride, sizeof p);
        return std::vector<float>(p, p + 3);
    };
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (DWORD v = 0; v < n; ++v) {
        const std::vector<float> p = at(v);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], p[k]);
            hi[k] = std::fmax(hi[k], p[k]);
        }
    }
    for (int k = 0; k < 3; ++k) s.center[k] = 0.5f * (lo[k] + hi[k]);
    double r2 = 0;
    for (DWORD v = 0; v < n; ++v) {
        const std::vector<float> p = at(v);
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += double(p[k] - s.center[k]) * (p[k] - s.center[k]);
        r2 = std::fmax(r2, d2);
    }
    modelMesh->UnlockVertexBuffer();
    s.radius = float(std::sqrt(r2));
    return s;
}

// Sets the program's own transforms first, then replaces only what the view asks for: fit replaces
// world, view and projection, tilt alone just the view. The order matters, since UpdateTransforms
// called later would undo the changes. A model and a device must be in place.
Picture DrawPicture(uint32_t ticks, const View& view, const Sphere& sphere) {
    tickCount.store(ticks, std::memory_order_relaxed);
    UpdateTransforms();  // the program's world turn, camera and lens

    D3DVIEWPORT9 viewport;
    d3dDevice->GetViewport(&viewport);
    const double kProgramElevation = std::atan2(3.0, 5.0);  // the eye at (0, 3, -5)
    const double elevation = view.tilt ? view.elevationDeg * D3DX_PI / 180.0 : kProgramElevation;
    if (view.fit || view.tilt) {
        const double fovy = D3DX_PI / 4.0;
        // sqrt(34) is the distance of (0, 3, -5) from the origin, so tilt without fit moves the
        // eye but keeps it as far away as the program does.
        double distance = std::sqrt(34.0), nearZ = 1.0, farZ = 100.0;
        float aspect = 1.0f;
        if (view.fit) {
            // The turn is about the sphere's vertical axis; the whole sphere stays in the
            // narrower of the two fields of view, with a little room.
            D3DXMATRIX world, turned;
            d3dDevice->GetTransform(D3DTS_WORLD, &turned);
            const D3DXMATRIX toCentre =
                Translation(-sphere.center[0], -sphere.center[1], -sphere.center[2]);
            // With row vectors the left matrix acts first: the sphere's centre moves to the
            // origin, then the model turns about it.
            D3DXMatrixMultiply(&world, &toCentre, &turned);
            d3dDevice->SetTransform(D3DTS_WORLD, &world);
            aspect = float(viewport.Width) / float(viewport.Height);
            // The horizontal angle that belongs to fovy at this aspect. At 800x600 it is about
            // 57.8 degrees, so the 45 of fovy are the narrower; in a picture taller than wide fovx
            // is.
            const double fovx = 2.0 * std::atan(aspect * std::tan(fovy / 2.0));
            const double half = std::fmin(fovy, fovx) / 2.0;
            // A mesh of one point has radius 0, which would put the eye on the model and make the
            // near and far planes equal.
            const double r = sphere.radius > 0 ? double(sphere.radius) : 1.0;
            // A sphere touches the sides of the view when sin(half) = r / distance; 1.05 adds the
            // room. For r = 1 and half = 22.5 degrees the distance is 2.744, near 1.734 and far
            // 3.754. half is at most 22.5 degrees, so near stays positive.
            distance = 1.05 * r / std::sin(half);
            nearZ = distance - 1.01 * r;
            farZ = distance + 1.01 * r;
        }
        const D3DXVECTOR3 eye(0.0f, float(distance * std::sin(elevation)),
                              float(-distance * std::cos(elevation)));
        const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
        // Straight from above or below the usual up is along the view: take +z instead.
        const D3DXVECTOR3 up = std::fabs(std::cos(elevation)) < 1e-6
                                   ? D3DXVECTOR3(0.0f, 0.0f, 1.0f)
                                   : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        D3DXMATRIX v;
        D3DXMatrixLookAtLH(&v, &eye, &at, &up);
        d3dDevice->SetTransform(D3DTS_VIEW, &v);
        if (view.fit) {
            D3DXMATRIX projection;
            D3DXMatrixPerspectiveFovLH(&projection, float(fovy), aspect, float(nearZ), float(farZ));
            d3dDevice->SetTransform(D3DTS_PROJECTION, &projection);
        }
    }

    if (view.light) Light(view, elevation);

    const D3DCOLOR clear = 0xFF000000u | (view.background & 0xFFFFFFu);
    const std::vector<uint16_t> pixels = DrawOnce(clear);
    // Where the model is not, a second clear colour shows through: that is background.
    std::vector<uint16_t> other;
    // The XOR flips every colour bit, so untouched background differs between the two pictures
    // while a pixel the model covers fully comes out the same. Nothing but the clear colour may
    // change between the two draws.
    if (view.transparent) other = DrawOnce(clear ^ 0x00FFFFFFu);

    Picture p;
    p.width = viewport.Width;
    p.height = viewport.Height;
    p.opaque = !view.transparent;
    p.rgba.resize(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint8_t* o = &p.rgba[4 * i];
        // The colour is taken from the view and not from the pixel, which keeps the 8 bits that
        // the 565 picture has lost.
        if (view.transparent && pixels[i] != other[i]) {
            o[0] = uint8_t(view.background >> 16);
            o[1] = uint8_t(view.background >> 8);
            o[2] = uint8_t(view.background);
            o[3] = 0;
            continue;
        }
        // R5G6B5 to 8 bits by bit replication, as the window presenter shows it.
        const unsigned r = pixels[i] >> 11, g = (pixels[i] >> 5) & 63, b = pixels[i] & 31;
        // Repeating the top bits below makes the range reach both ends: 31 becomes 248 | 7 = 255
        // and 0 stays 0, while 16 becomes 128 | 4 = 132.
        o[0] = uint8_t((r << 3) | (r >> 2));
        o[1] = uint8_t((g << 2) | (g >> 4));
        o[2] = uint8_t((b << 3) | (b >> 2));
        o[3] = 255;
    }
    return p;
}

}  // namespace frame
