// D3DXCreateTextureFromFileA: reads an image file, decodes it and fills a device texture.
#include <cstring>
#include <new>

#include "d3dx9.h"
#include "files.h"
#include "image/image.h"

namespace {

constexpr size_t kMaxImageBytes = size_t(256) << 20;

HRESULT FromReadResult(d3dx9::ReadResult r) {
    switch (r) {
        case d3dx9::ReadResult::Ok: return D3D_OK;
        case d3dx9::ReadResult::NotFound: return MAKE_D3DHRESULT(905);  // file not found
        case d3dx9::ReadResult::TooLarge: return E_OUTOFMEMORY;
        case d3dx9::ReadResult::Failed: break;
    }
    return E_FAIL;
}

}  // namespace

HRESULT WINAPI D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR filename,
                                          IDirect3DTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !filename) return D3DERR_INVALIDCALL;

    std::vector<uint8_t> bytes;
    const HRESULT read = FromReadResult(
        d3dx9::ReadWholeFile(filename, /*homeSpelling=*/true, kMaxImageBytes, &bytes));
    if (FAILED(read)) return read;
    image::Image decoded;
    if (!image::Decode(bytes.data(), bytes.size(), &decoded)) return D3DXERR_INVALIDDATA;

    // Kept at the file's size with one level: with point sampling and no mip filter
    // only level 0 is read, and normalised coordinates cover any size alike.
    IDirect3DTexture9* t = nullptr;
    HRESULT result = device->CreateTexture(
        static_cast<UINT>(decoded.width), static_cast<UINT>(decoded.height), 1, 0,
        decoded.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    if (FAILED(result)) return result;
    D3DLOCKED_RECT locked;
    result = t->LockRect(0, &locked, nullptr, 0);
    if (SUCCEEDED(result)) {
        for (int y = 0; y < decoded.height; ++y)
            std::memcpy(static_cast<unsigned char*>(locked.pBits) + size_t(y) * locked.Pitch,
                        decoded.argb.data() + size_t(y) * decoded.width, size_t(decoded.width) * 4);
        result = t->UnlockRect(0);
    }
    if (FAILED(result)) {
        t->Release();
        return result;
    }
    *texture = t;
    return D3D_OK;
}
