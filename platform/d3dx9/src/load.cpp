// D3DXLoadMeshFromXA: file reading and the glue between the X file reader and the device.
#include <cstdio>
#include <cstring>
#include <new>

#include "buffer.h"
#include "d3dx9.h"
#include "files.h"
#include "mesh.h"
#include "report.h"
#include "xfile/xfile.h"

namespace {

// Turns a model file into a mesh and a material buffer: the file is read whole into memory, parsed
// into an xfile::Mesh, and that one structure feeds both d3dx9::Mesh::Create and
// MakeMaterialBuffer. Each stage runs only when the one before it succeeded, and read and parse
// failures are also reported under the file's name. The caller's mesh and material outputs are
// filled last, when nothing more can fail, so a failed call leaves them null.
constexpr size_t kMaxModelBytes = size_t(1) << 30;

// What a model file that cannot be read gives: a missing one is "file not found".
HRESULT MeshReadFailure(d3dx9::ReadResult r) {
    switch (r) {
        case d3dx9::ReadResult::Ok:
            return D3D_OK;
        case d3dx9::ReadResult::NotFound:
            return MAKE_D3DHRESULT(905);  // file not found
        case d3dx9::ReadResult::TooLarge:
            return E_OUTOFMEMORY;
        case d3dx9::ReadResult::Failed:
            break;
    }
    return E_FAIL;
}

D3DCOLORVALUE Rgba(const float* c, float alpha) { return {c[0], c[1], c[2], alpha}; }

// The material records, then the texture names they point at, in one buffer.
HRESULT MakeMaterialBuffer(const xfile::Mesh& source, ID3DXBuffer** out) {
    const size_t count = source.materials.size();
    // The size is summed first because the names sit behind the records in the same allocation:
    // two materials, one of them with the texture wood.bmp, take 2 * sizeof(D3DXMATERIAL) + 9
    // bytes, the ninth for the terminating zero.
    size_t size = count * sizeof(D3DXMATERIAL);
    for (const xfile::Material& m : source.materials)
        if (m.hasTexture) size += m.textureName.size() + 1;
    d3dx9::Buffer* buffer = d3dx9::Buffer::Create(size);
    if (!buffer) return E_OUTOFMEMORY;
    auto* base = static_cast<unsigned char*>(buffer->GetBufferPointer());
    char* names = reinterpret_cast<char*>(base + count * sizeof(D3DXMATERIAL));
    for (size_t i = 0; i < count; ++i) {
        const xfile::Material& m = source.materials[i];
        // Value-initialised, so pTextureFilename stays null for a material without a texture.
        D3DXMATERIAL record{};
        record.MatD3D.Diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]};
        record.MatD3D.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};  // the file has none, none is made up
        record.MatD3D.Specular = Rgba(m.specular, 1.0f);
        record.MatD3D.Emissive = Rgba(m.emissive, 1.0f);
        record.MatD3D.Power = m.power;
        if (m.hasTexture) {
            std::memcpy(names, m.textureName.c_str(), m.textureName.size() + 1);
            // The pointer leads into this same buffer, so a name lives as long as the buffer does
            // and is not freed by itself.
            record.pTextureFilename = names;
            names += m.textureName.size() + 1;
        }
        std::memcpy(base + i * sizeof(D3DXMATERIAL), &record, sizeof record);
    }
    *out = buffer;
    return D3D_OK;
}

}  // namespace

HRESULT WINAPI D3DXLoadMeshFromXA(LPCSTR filename, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                                  ID3DXBuffer** effectInstances, DWORD* numMaterials,
                                  ID3DXMesh** mesh) {
    // Cleared ahead of the argument checks, so even a refused call leaves no stale pointer in
    // these outputs.
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (effectInstances) *effectInstances = nullptr;
    if (numMaterials) *numMaterials = 0;
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (!filename || !device) return D3DERR_INVALIDCALL;

    std::vector<uint8_t> bytes;
    const d3dx9::ReadResult read =
        d3dx9::ReadWholeFile(filename, /*homeSpelling=*/false, kMaxModelBytes, &bytes);
    if (read != d3dx9::ReadResult::Ok) {
        d3dx9::ReportLoadFailure(filename,
                                 d3dx9::ReadFailureReason(filename, false, read, kMaxModelBytes));
        return MeshReadFailure(read);
    }

    xfile::Mesh source;
    std::string reason;
    const xfile::Error error = xfile::Load(bytes.data(), bytes.size(), &source, &reason);
    if (error != xfile::Error::Ok) {
        d3dx9::ReportLoadFailure(filename, reason.empty() ? xfile::ErrorName(error) : reason);
        // The enumerator's value goes out as the result code, so the values of xfile::Error must
        // also make sense as HRESULTs.
        return static_cast<HRESULT>(error);
    }
    for (const std::string& warning : source.warnings)  // what the reader tolerated
        std::fprintf(stderr, "%s: %s\n", filename, warning.c_str());
    // The raw file can be large and is not needed while the mesh is built; clear alone would keep
    // its capacity.
    bytes.clear();
    bytes.shrink_to_fit();

    HRESULT result;
    d3dx9::Mesh* built = d3dx9::Mesh::Create(source, options, device, &result);
    if (!built) return result;
    // Built even when the caller passes no materials pointer, so running out of memory here fails
    // the call either way.
    ID3DXBuffer* buffer = nullptr;
    result = MakeMaterialBuffer(source, &buffer);
    if (FAILED(result)) {
        // The mesh has not been handed out yet, so its reference is given back here.
        built->Release();
        return result;
    }
    if (materials)
        *materials = buffer;
    else
        buffer->Release();
    if (numMaterials) *numMaterials = static_cast<DWORD>(source.materials.size());
    *mesh = built;
    return D3D_OK;
}
