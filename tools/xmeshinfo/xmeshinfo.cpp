// xmeshinfo FILE...: loads each X file the way the program does and prints what it
// holds as one JSON object a line, or why it does not load.
#include <d3d9.h>
#include <d3d9_layer.h>
#include <d3dx9.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "xfile/xfile.h"

namespace {

std::string JsonString(const char* s) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

constexpr size_t kMaxModelBytes = size_t(1) << 30;

const char kUsage[] =
    "usage: xmeshinfo [--help] FILE...\n"
    "Loads each X file as the program does and prints what it holds, one JSON object\n"
    "a line. A file that does not load is named on standard error with the reason.\n"
    "Exit status: 0 when every file loaded, 1 when one did not, 2 for a bad argument.\n";

int Usage(const char* problem, const char* arg) {
    std::fprintf(stderr, "xmeshinfo: %s '%s'\n%s", problem, arg, kUsage);
    return 2;
}

// Why the reader refused the file, in its own words.
std::string Reason(const std::vector<uint8_t>& bytes) {
    xfile::Mesh mesh;
    std::string reason;
    if (xfile::Load(bytes.data(), bytes.size(), &mesh, &reason) == xfile::Error::Ok)
        return "the mesh cannot be built";
    return reason;
}

// Prints the JSON line of one file, or its failure on standard error. 0 or 1.
int Describe(IDirect3DDevice9* device, const char* path) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Folders, FIFOs and unreadable files are refused here, before the loader sees them.
    if (tools::ReadInputFile(path, kMaxModelBytes, &bytes, &why) == tools::ReadStatus::Failed) {
        std::fprintf(stderr, "xmeshinfo: %s: %s\n", path, why.c_str());
        return 1;
    }

    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    const HRESULT hr = D3DXLoadMeshFromXA(path, D3DXMESH_SYSTEMMEM, device, nullptr, &materials,
                                          nullptr, &count, &mesh);
    if (FAILED(hr)) {
        std::fprintf(stderr, "xmeshinfo: %s: %s (HRESULT 0x%08X)\n", path,
                     why.empty() ? Reason(bytes).c_str() : why.c_str(), static_cast<unsigned>(hr));
        return 1;
    }
    // Triangles per subset, in subset order.
    DWORD ranges = 0;
    mesh->GetAttributeTable(nullptr, &ranges);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    mesh->GetAttributeTable(table.data(), &ranges);
    std::vector<DWORD> subsets(count, 0);
    for (const D3DXATTRIBUTERANGE& r : table)
        if (r.AttribId < count) subsets[r.AttribId] += r.FaceCount;

    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void* vertices = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices);
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
        const float* p =
            reinterpret_cast<const float*>(static_cast<const char*>(vertices) + size_t(v) * stride);
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
    mesh->UnlockVertexBuffer();
    if (mesh->GetNumVertices() == 0)
        for (int k = 0; k < 3; ++k) lo[k] = hi[k] = 0.0f;

    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    std::printf("{\"vertices\": %u, \"faces\": %u, \"materials\": %u, \"subsets\": [",
                static_cast<unsigned>(mesh->GetNumVertices()),
                static_cast<unsigned>(mesh->GetNumFaces()), static_cast<unsigned>(count));
    for (DWORD i = 0; i < count; ++i)
        std::printf("%s%u", i ? ", " : "", static_cast<unsigned>(subsets[i]));
    std::printf("], \"textures\": [");
    for (DWORD i = 0; i < count; ++i) {
        const char* name = records[i].pTextureFilename;
        std::printf("%s%s", i ? ", " : "", name ? JsonString(name).c_str() : "null");
    }
    std::printf("], \"bbox\": {\"min\": [%.9g, %.9g, %.9g], \"max\": [%.9g, %.9g, %.9g]}", lo[0],
                lo[1], lo[2], hi[0], hi[1], hi[2]);
    std::printf(", \"fvf\": \"0x%03X\"}\n", static_cast<unsigned>(mesh->GetFVF()));

    std::fflush(stdout);
    materials->Release();
    mesh->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && !std::strcmp(arg, "--")) {
            options = false;
        } else if (options && !std::strcmp(arg, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && arg[0] == '-' && arg[1]) {
            return Usage("unknown option", arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "xmeshinfo: no file given\n%s", kUsage);
        return 2;
    }

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = 1;
    params.BackBufferHeight = 1;
    params.BackBufferFormat = D3DFMT_R5G6B5;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device))) {
        std::fprintf(stderr, "xmeshinfo: cannot create a device\n");
        return 1;
    }
    int status = 0;
    for (const char* path : files) status |= Describe(device, path);
    device->Release();
    d3d->Release();
    return status;
}
