// The COM-style objects of the software Direct3D 9 layer, shared by its sources.
#pragma once

#include <d3d9.h>

#include <com_object.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "raster/raster.h"

#include "x11/x11.h"

namespace d3d9 {

constexpr unsigned kRenderStateCount = 256;
constexpr unsigned kTextureStages = 8;
constexpr UINT kMaxTextureSize = 16384;
constexpr unsigned kMaxActiveLights = 8;  // the pipeline's raster::kMaxLights

// Render-state defaults of a freshly created device; zEnable follows
// EnableAutoDepthStencil. Also tells which state ids exist.
void FillDefaultRenderStates(DWORD* states, bool autoDepth);
bool IsRenderState(DWORD state);

class Direct3D final : public ComObject<IDirect3D9> {
public:
    Direct3D() = default;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                           DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                                           IDirect3DDevice9** returnedDevice) override;

private:
    ~Direct3D() override = default;
};

class Texture final : public ComObject<IDirect3DTexture9> {
public:
    Texture(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool);
    bool Init();  // allocates; false when out of memory

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    DWORD STDMETHODCALLTYPE GetLevelCount() override;
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;

    // The pipeline's copy of the texels: made with the texture, remade at each unlock.
    const raster::Texture* Sampled() const { return sampled_; }

private:
    ~Texture() override;
    IDirect3DDevice9* device_;  // not owned: a texture lives within its device's life
    UINT width_, height_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    std::vector<uint32_t> texels_;
    raster::Texture* sampled_ = nullptr;
    bool locked_ = false;
};

class Device final : public ComObject<IDirect3DDevice9> {
public:
    Device(IDirect3D9* parent, const D3DPRESENT_PARAMETERS& params, x11::Presenter* presenter);
    bool Init();  // allocates buffers and the pipeline; false when out of memory

    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                                      const RGNDATA* dirtyRegion) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DTexture9** texture,
                                            HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                    float z, DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state,
                                           const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                                     UINT numVertices, UINT primitiveCount,
                                                     const void* indexData, D3DFORMAT indexFormat,
                                                     const void* vertexData,
                                                     UINT vertexStride) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;

    HRESULT ReadBackBuffer(std::vector<uint16_t>* pixels, UINT* width, UINT* height);
    uint64_t PresentCount() const { return presents_; }
    // Presents whose frame was drawn: while the window is hidden the drawing is left
    // undone unless something reads the back buffer.
    uint64_t DrawnCount() const { return drawn_; }
    unsigned DrawingThreads() const { return raster::ActiveThreads(*pipeline_); }
    // Waits for all queued drawing, then lets go of what it kept alive for it.
    void FinishDrawing();
    // A triangle list drawn from memory the caller keeps unchanged until the device
    // finishes (Present, readback, FinishDrawing).
    HRESULT DrawIndexedDeferred(UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                const void* indexData, D3DFORMAT indexFormat,
                                const void* vertexData, UINT vertexStride);

private:
    ~Device() override;
    // The pipeline state of a draw from the device state now set.
    raster::State RasterState() const;
    void AddLights(raster::State* s) const;  // lights and lighting states
    void WaitForInterval();
    void ReleaseRetired();
    // After a present: the threads for the next frame, from this one's cost.
    void ChooseThreads();
    void ShowFrame();

    IDirect3D9* parent_;
    D3DPRESENT_PARAMETERS params_;
    x11::Presenter* presenter_;
    raster::Context* pipeline_ = nullptr;
    std::vector<uint16_t> color_, depth_;
    raster::Target target_{};

    DWORD renderStates_[kRenderStateCount];
    D3DMATRIX world_, view_, projection_;
    D3DMATERIAL9 material_{};
    std::map<DWORD, D3DLIGHT9> lights_;  // every light set or enabled so far
    std::vector<DWORD> activeLights_;    // enabled indices, in the order enabled
    D3DVIEWPORT9 viewport_{};
    IDirect3DBaseTexture9* textures_[kTextureStages] = {};
    std::vector<IDirect3DBaseTexture9*> retired_;  // unbound, but queued draws sample them
    DWORD fvf_ = 0;
    bool inScene_ = false;

    uint64_t presents_ = 0;
    uint64_t drawn_ = 0;
    uint64_t batchesAtPresent_ = 0;  // the pipeline's batch count at the last present
    bool threadsByNeed_ = false;     // false when TURNTABLE_THREADS fixes the number
    double frameCost_ = 0;           // this frame's drawing, in seconds on one thread
    // The colour of the last whole clear and the rectangles drawn over it, as last
    // shown; this frame's, and what goes to the window.
    bool shownKnown_ = false;
    uint16_t shownClear_ = 0;
    std::vector<raster::Rect> shownDrawn_, frameDrawn_;
    std::vector<x11::Rect> send_;
    std::chrono::steady_clock::duration refreshPeriod_;
    std::chrono::steady_clock::time_point nextRefresh_{};
};

}  // namespace d3d9
