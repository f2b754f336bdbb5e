// D3DXCreateTextureFromFileA: reads an image file, decodes it and fills a device texture,
// with the defaults of the call (every size, level, format and filter D3DX_DEFAULT):
//  - Size: width and height are each rounded up to a power of two. An image already that
//    size is copied bit for bit; any other is resampled with image::Resize, a separable
//    tent (triangle) filter that wraps at the edges: when enlarging, linear interpolation
//    between the two nearest texels, texel centres aligned with the image edges. No dither
//    follows, as the texture keeps the 8 bits per channel of the decoded image. Should the
//    rounded size exceed image::kMaxPixels texels, its longer side is halved until it fits
//    (the filter then reduces along that side).
//  - Levels: one. The full chain down to 1x1 that D3DX builds is never sampled with the
//    device's default MIPFILTER = NONE, and the device keeps a single level.
//  - Format: A8R8G8B8 when the file carries alpha, else X8R8G8B8 (alpha reads as 1).
//    Texels keep the file's colours; row 0 is the top of the picture.
//  - Failures: a missing file, or one no decoder accepts, is D3DXERR_INVALIDDATA. Each
//    failure to read or decode writes "name: reason" on standard error.
#include <cstring>
#include <new>

#include "d3dx9.h"
#include "files.h"
#include "report.h"
#include "image/image.h"

namespace {

constexpr size_t kMaxImageBytes = size_t(256) << 20;

// What a texture file that cannot be read gives: a missing one is invalid data, as D3DX says.
HRESULT TextureReadFailure(d3dx9::ReadResult r) {
    switch (r) {
        case d3dx9::ReadResult::Ok:
            return D3D_OK;
        case d3dx9::ReadResult::NotFound:
            return D3DXERR_INVALIDDATA;
        case d3dx9::ReadResult::TooLarge:
            return E_OUTOFMEMORY;
        case d3dx9::ReadResult::Failed:
            break;
    }
    return E_FAIL;
}

int RoundUpToPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// The texture's size for an image of width x height (each at most image::kMaxDimension).
void TextureSize(int width, int height, int* w, int* h) {
    *w = RoundUpToPowerOfTwo(width);
    *h = RoundUpToPowerOfTwo(height);
    while (uint64_t(*w) * uint64_t(*h) > image::kMaxPixels) {
        if (*w >= *h)
            *w /= 2;
        else
            *h /= 2;
    }
}

}  // namespace

HRESULT WINAPI D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR filename,
                                          IDirect3DTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !filename) return D3DERR_INVALIDCALL;

    std::vector<uint8_t> bytes;
    const d3dx9::ReadResult read =
        d3dx9::ReadWholeFile(filename, /*homeSpelling=*/true, kMaxImageBytes, &bytes);
    if (read != d3dx9::ReadResult::Ok) {
        d3dx9::ReportLoadFailure(filename,
                                 d3dx9::ReadFailureReason(filename, true, read, kMaxImageBytes));
        return TextureReadFailure(read);
    }
    image::Image decoded;
    std::string reason;
    if (!image::Decode(bytes.data(), bytes.size(), &decoded, &reason)) {
        d3dx9::ReportLoadFailure(filename, reason.empty() ? "not an image" : reason);
        return D3DXERR_INVALIDDATA;
    }
    bytes = {};

    int width = 0, height = 0;
    TextureSize(decoded.width, decoded.height, &width, &height);
    if (width != decoded.width || height != decoded.height) {
        image::Image resized;
        if (!image::Resize(decoded, width, height, &resized)) return E_OUTOFMEMORY;
        decoded = std::move(resized);
    }

    IDirect3DTexture9* t = nullptr;
    HRESULT result = device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1,
                                           0, decoded.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                                           D3DPOOL_MANAGED, &t, nullptr);
    if (FAILED(result)) return result;
    D3DLOCKED_RECT locked;
    result = t->LockRect(0, &locked, nullptr, 0);
    if (SUCCEEDED(result)) {
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<unsigned char*>(locked.pBits) + size_t(y) * locked.Pitch,
                        decoded.argb.data() + size_t(y) * size_t(width), size_t(width) * 4);
        result = t->UnlockRect(0);
    }
    if (FAILED(result)) {
        t->Release();
        return result;
    }
    *texture = t;
    return D3D_OK;
}
