// IDirect3DTexture9: one level of 32-bit texels in system memory, handed to the
// pipeline in its own sampling layout each time it is unlocked.
#include <new>

#include "objects.h"

namespace d3d9 {

Texture::Texture(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
    : device_(device), width_(width), height_(height), format_(format), pool_(pool) {}

bool Texture::Init() {
    try {
        texels_.assign(size_t(width_) * height_, 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    sampled_ =
        raster::CreateTexture(static_cast<int>(width_), static_cast<int>(height_), texels_.data());
    return sampled_ != nullptr;
}

Texture::~Texture() {
    // A texture is released only when no stage holds it, so no queued draw samples it.
    if (sampled_) raster::DestroyTexture(sampled_);
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

D3DRESOURCETYPE Texture::GetType() { return D3DRTYPE_TEXTURE; }

DWORD Texture::GetLevelCount() { return 1; }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level != 0 || !desc) return D3DERR_INVALIDCALL;
    *desc = {};
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Pool = pool_;
    desc->Width = width_;
    desc->Height = height_;
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    if (level != 0 || !locked || locked_) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || UINT(rect->right) > width_ || UINT(rect->bottom) > height_)
            return D3DERR_INVALIDCALL;
        offset = size_t(rect->top) * width_ + size_t(rect->left);
    }
    locked->pBits = texels_.data() + offset;
    locked->Pitch = static_cast<INT>(width_ * 4);
    locked_ = true;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level != 0 || !locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (format_ == D3DFMT_X8R8G8B8)
        for (uint32_t& t : texels_) t |= 0xFF000000u;  // the format has no alpha: read as 1
    raster::Texture* fresh =
        raster::CreateTexture(static_cast<int>(width_), static_cast<int>(height_), texels_.data());
    if (!fresh) return E_OUTOFMEMORY;
    // Draws still queued may sample the old copy.
    if (auto* device = dynamic_cast<Device*>(device_)) device->FinishDrawing();
    raster::DestroyTexture(sampled_);
    sampled_ = fresh;
    return D3D_OK;
}

}  // namespace d3d9
