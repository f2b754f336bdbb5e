// IDirect3DDevice9: the checked entry points. Setters store; draws derive the
// pipeline state from what is stored and hand the work to the rasterizer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <time.h>

#include "d3d9_layer.h"
#include "objects.h"
#include "x11/x11.h"

namespace d3d9 {
namespace {

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// The most drawing threads, and whether TURNTABLE_THREADS fixed the number.
unsigned PipelineThreads(bool* fixed) {
    if (const char* env = std::getenv("TURNTABLE_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && n >= 0 && n <= 64) {
            *fixed = true;
            return static_cast<unsigned>(n);
        }
    }
    *fixed = false;
    return std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clears and draws (or unbound textures) a hidden window's frames may leave queued.
constexpr size_t kMaxHiddenQueue = 4096;

int IntervalPeriods(UINT interval) {
    switch (interval) {
        case D3DPRESENT_INTERVAL_TWO:
            return 2;
        case D3DPRESENT_INTERVAL_THREE:
            return 3;
        case D3DPRESENT_INTERVAL_FOUR:
            return 4;
        default:
            return 1;
    }
}

raster::Matrix ToRaster(const D3DMATRIX& m) {
    raster::Matrix r;
    std::memcpy(r.m, m.m, sizeof r.m);
    return r;
}

// Where each attribute of an FVF vertex sits; false for formats the pipeline
// cannot draw (only untransformed XYZ positions are).
bool LayoutFromFvf(DWORD fvf, UINT stride, raster::VertexLayout* layout) {
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return false;
    int offset = 12;
    layout->stride = stride;
    layout->position = 0;
    layout->normal = layout->diffuse = layout->texcoord = -1;
    if (fvf & D3DFVF_NORMAL) {
        layout->normal = offset;
        offset += 12;
    }
    if (fvf & 0x020u) offset += 4;  // point size
    if (fvf & D3DFVF_DIFFUSE) {
        layout->diffuse = offset;
        offset += 4;
    }
    layout->specular = -1;
    if (fvf & D3DFVF_SPECULAR) {
        layout->specular = offset;
        offset += 4;
    }
    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return false;
    if (texCount > 0) {
        // Set 0 must be two floats (the format bits for set 0 are zero).
        if ((fvf >> 16) & 3u) return false;
        layout->texcoord = offset;
        offset += 8;
        for (DWORD i = 1; i < texCount; ++i) {
            static const int kSizes[4] = {8, 12, 16, 4};
            offset += kSizes[(fvf >> (16 + 2 * i)) & 3u];
        }
    }
    return static_cast<UINT>(offset) <= stride;
}

}  // namespace

Device::Device(IDirect3D9* parent, const D3DPRESENT_PARAMETERS& params, x11::Presenter* presenter)
    : parent_(parent), params_(params), presenter_(presenter) {
    parent_->AddRef();
    FillDefaultRenderStates(renderStates_, params.EnableAutoDepthStencil != FALSE);
    world_ = view_ = projection_ = kIdentity;
    viewport_ = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    const double hz = presenter_ ? x11::RefreshRate(*presenter_) : 60.0;
    refreshPeriod_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / (hz > 1.0 ? hz : 60.0)));
}

bool Device::Init() {
    const size_t pixels = size_t(params_.BackBufferWidth) * params_.BackBufferHeight;
    try {
        color_.assign(pixels, 0);
        if (params_.EnableAutoDepthStencil) depth_.assign(pixels, 0xFFFF);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool fixed = false;
    pipeline_ = raster::CreateContext(PipelineThreads(&fixed));
    if (!pipeline_) return false;
    // Chosen by need, a frame starts on the calling thread alone (see ChooseThreads).
    threadsByNeed_ = !fixed;
    if (threadsByNeed_) raster::SetThreads(*pipeline_, 1);
    target_.color = color_.data();
    target_.colorPitch = static_cast<int>(params_.BackBufferWidth);
    target_.depth = depth_.empty() ? nullptr : depth_.data();
    target_.depthPitch = static_cast<int>(params_.BackBufferWidth);
    target_.width = static_cast<int>(params_.BackBufferWidth);
    target_.height = static_cast<int>(params_.BackBufferHeight);
    // Only the pipeline writes the buffers, so a whole clear writes only what was drawn.
    raster::TrackTarget(*pipeline_, target_);
    return true;
}

Device::~Device() {
    if (pipeline_) {
        FinishDrawing();
        raster::DestroyContext(pipeline_);
    }
    for (IDirect3DBaseTexture9*& t : textures_)
        if (t) t->Release();
    if (presenter_) x11::DestroyPresenter(presenter_);
    if (const char* trace = std::getenv("TURNTABLE_D3D9_TRACE")) {
        if (FILE* f = std::fopen(trace, "a")) {
            std::fprintf(f, "presents %llu\ndrawn %llu\n",
                         static_cast<unsigned long long>(presents_),
                         static_cast<unsigned long long>(drawn_));
            std::fclose(f);
        }
    }
    parent_->Release();
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    parent_->AddRef();
    *d3d = parent_;
    return D3D_OK;
}

void Device::WaitForInterval() {
    // A software device has no retrace to wait for: the display's refresh period
    // stands in for it, so at most one frame (or one every N for INTERVAL_N) is
    // shown per refresh.
    const UINT interval = params_.PresentationInterval;
    if (interval == D3DPRESENT_INTERVAL_IMMEDIATE) return;
    const int periods = IntervalPeriods(interval);
    const auto now = std::chrono::steady_clock::now();
    if (now < nextRefresh_) std::this_thread::sleep_until(nextRefresh_);
    nextRefresh_ = std::max(now, nextRefresh_) + refreshPeriod_ * periods;
}

// Converts what changed since the frame shown last, for Present to send after its wait:
// outside the rectangles drawn in the two frames (band by band) both hold the colour of
// the whole clear. The presenter itself takes the whole frame after the window was
// hidden or exposed.
void Device::ShowFrame() {
    uint16_t clear = 0;
    const bool known = raster::DrawnColor(*pipeline_, &clear, &frameDrawn_);
    bool changedOnly =
        known && shownKnown_ && clear == shownClear_ && frameDrawn_.size() == shownDrawn_.size();
    if (changedOnly) {
        try {
            send_.clear();
            for (size_t b = 0; b < frameDrawn_.size(); ++b) {
                raster::Rect r = frameDrawn_[b];
                const raster::Rect& s = shownDrawn_[b];
                if (r.x0 >= r.x1 || r.y0 >= r.y1) {
                    r = s;
                } else if (s.x0 < s.x1 && s.y0 < s.y1) {
                    r = {std::min(r.x0, s.x0), std::min(r.y0, s.y0), std::max(r.x1, s.x1),
                         std::max(r.y1, s.y1)};
                }
                if (r.x0 < r.x1 && r.y0 < r.y1) send_.push_back({r.x0, r.y0, r.x1, r.y1});
            }
        } catch (const std::bad_alloc&) {
            changedOnly = false;
        }
    }
    shownKnown_ = known;
    shownClear_ = clear;
    shownDrawn_.swap(frameDrawn_);
    static const x11::Rect kNothing = {0, 0, 0, 0};
    if (changedOnly && send_.empty())
        x11::PrepareFrame(*presenter_, color_.data(), target_.colorPitch, &kNothing, 1);
    else if (changedOnly)
        x11::PrepareFrame(*presenter_, color_.data(), target_.colorPitch, send_.data(),
                          send_.size());
    else
        x11::PrepareFrame(*presenter_, color_.data(), target_.colorPitch);
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                        const RGNDATA* dirtyRegion) {
    // With the discard swap effect the rectangles must be null; another window is
    // not supported.
    if (sourceRect || destRect || dirtyRegion) return D3DERR_INVALIDCALL;
    if (destWindow && destWindow != params_.hDeviceWindow) return D3DERR_INVALIDCALL;
    if (inScene_) return D3DERR_INVALIDCALL;
    // Nobody sees a hidden window: its frame stays queued, to be dropped by the next
    // frame's clear, or drawn first if something reads the back buffer. Frames that
    // never clear the whole target would pile up: past a bound they are drawn.
    const bool shown = !presenter_ || x11::WindowShown(*presenter_);
    if (shown || raster::QueuedCommands(*pipeline_) > kMaxHiddenQueue ||
        retired_.size() > kMaxHiddenQueue)
        FinishDrawing();
    // The frame is converted while the drawing has left it in the cache, and sent at its
    // time.
    if (presenter_ && shown) ShowFrame();
    WaitForInterval();
    if (presenter_ && shown) x11::SendFrame(*presenter_);
    const uint64_t batches = raster::BatchesRun(*pipeline_);
    if (batches != batchesAtPresent_) ++drawn_;
    batchesAtPresent_ = batches;
    ChooseThreads();
    ++presents_;
    return D3D_OK;
}

// A light frame is drawn by the calling thread alone, which costs the least CPU time; one
// that would take over half the time between refreshes on one thread gets every thread,
// and so does every frame without pacing (INTERVAL_IMMEDIATE). Between a half and a
// quarter the choice stays, so that it does not flip from frame to frame.
void Device::ChooseThreads() {
    const double cost = frameCost_;
    frameCost_ = 0;
    if (!threadsByNeed_) return;
    const unsigned all = raster::ContextThreads(*pipeline_);
    if (params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE) {
        raster::SetThreads(*pipeline_, all);
        return;
    }
    if (cost <= 0) return;  // nothing drawn (a hidden window): nothing learnt
    const double budget = std::chrono::duration<double>(refreshPeriod_).count() *
                          IntervalPeriods(params_.PresentationInterval);
    if (cost > budget / 2) raster::SetThreads(*pipeline_, all);
    if (cost < budget / 4) raster::SetThreads(*pipeline_, 1);
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // One level: the pipeline samples level 0 only (point filtering, no mip filter).
    if (width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize ||
        levels > 1 || usage != 0 || sharedHandle ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
        (pool != D3DPOOL_MANAGED && pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    Texture* t = new (std::nothrow) Texture(this, width, height, format, pool);
    if (!t) return E_OUTOFMEMORY;
    if (!t->Init()) {
        t->Release();
        return E_OUTOFMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD /*stencil*/) {
    if ((count != 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
    if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        return D3DERR_INVALIDCALL;
    }
    // D16 has no stencil, and a device without a depth buffer has neither.
    if ((flags & D3DCLEAR_STENCIL) || ((flags & D3DCLEAR_ZBUFFER) && !target_.depth))
        return D3DERR_INVALIDCALL;
    if (!(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
    uint32_t what = 0;
    if (flags & D3DCLEAR_TARGET) what |= raster::kClearColor;
    if (flags & D3DCLEAR_ZBUFFER) what |= raster::kClearDepth;
    const raster::Viewport vp = {static_cast<int>(viewport_.X),
                                 static_cast<int>(viewport_.Y),
                                 static_cast<int>(viewport_.Width),
                                 static_cast<int>(viewport_.Height),
                                 viewport_.MinZ,
                                 viewport_.MaxZ};
    if (count == 0) {
        raster::Clear(*pipeline_, target_, vp, what, color, z);
        // A whole clear drops the draws queued before it, and their hold on textures.
        if (!retired_.empty() && raster::QueuedDraws(*pipeline_) == 0) ReleaseRetired();
        return D3D_OK;
    }
    // Each rectangle clipped to the viewport.
    for (DWORD i = 0; i < count; ++i) {
        const LONG x1 = std::max<LONG>(rects[i].x1, vp.x);
        const LONG y1 = std::max<LONG>(rects[i].y1, vp.y);
        const LONG x2 = std::min<LONG>(rects[i].x2, vp.x + vp.width);
        const LONG y2 = std::min<LONG>(rects[i].y2, vp.y + vp.height);
        if (x1 >= x2 || y1 >= y2) continue;
        const raster::Viewport r = {x1, y1, x2 - x1, y2 - y1, vp.minZ, vp.maxZ};
        raster::Clear(*pipeline_, target_, r, what, color, z);
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (static_cast<int>(state)) {
        case D3DTS_WORLD:
            world_ = *matrix;
            return D3D_OK;
        case D3DTS_VIEW:
            view_ = *matrix;
            return D3D_OK;
        case D3DTS_PROJECTION:
            projection_ = *matrix;
            return D3D_OK;
        default:
            return D3DERR_INVALIDCALL;
    }
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (static_cast<int>(state)) {
        case D3DTS_WORLD:
            *matrix = world_;
            return D3D_OK;
        case D3DTS_VIEW:
            *matrix = view_;
            return D3D_OK;
        case D3DTS_PROJECTION:
            *matrix = projection_;
            return D3D_OK;
        default:
            return D3DERR_INVALIDCALL;
    }
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 ||
        uint64_t(viewport->X) + viewport->Width > params_.BackBufferWidth ||
        uint64_t(viewport->Y) + viewport->Height > params_.BackBufferHeight ||
        !(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f) ||
        !(viewport->MaxZ >= 0.0f && viewport->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

namespace {

bool Finite(float f) { return f - f == 0.0f; }

// What Direct3D 9 accepts in a light: a known type; a direction of some length for
// directional and spot lights; for point and spot lights a range in [0, sqrt(FLT_MAX)]
// and attenuation factors that are not negative and not all zero; for spot lights
// 0 <= Theta <= Phi <= pi.
bool ValidLight(const D3DLIGHT9& l) {
    if (l.Type != D3DLIGHT_POINT && l.Type != D3DLIGHT_SPOT && l.Type != D3DLIGHT_DIRECTIONAL)
        return false;
    const D3DVECTOR& d = l.Direction;
    if (l.Type != D3DLIGHT_POINT &&
        !(Finite(d.x) && Finite(d.y) && Finite(d.z) && (d.x != 0 || d.y != 0 || d.z != 0)))
        return false;
    if (l.Type == D3DLIGHT_DIRECTIONAL) return true;
    if (!(l.Range >= 0.0f && l.Range <= 1.8446743e19f)) return false;  // sqrt(FLT_MAX)
    if (!(l.Attenuation0 >= 0.0f && l.Attenuation1 >= 0.0f && l.Attenuation2 >= 0.0f) ||
        l.Attenuation0 + l.Attenuation1 + l.Attenuation2 == 0.0f)
        return false;
    if (l.Type == D3DLIGHT_SPOT && !(l.Theta >= 0.0f && l.Theta <= l.Phi && l.Phi <= 3.14159274f))
        return false;
    return true;
}

}  // namespace

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || !ValidLight(*light)) return D3DERR_INVALIDCALL;
    try {
        lights_[index] = *light;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    const auto it = lights_.find(index);
    if (!light || it == lights_.end()) return D3DERR_INVALIDCALL;
    *light = it->second;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    const auto active = std::find(activeLights_.begin(), activeLights_.end(), index);
    if (enable && active == activeLights_.end() && activeLights_.size() >= kMaxActiveLights)
        return D3DERR_INVALIDCALL;
    try {
        if (lights_.find(index) == lights_.end()) {
            D3DLIGHT9 l = {};
            l.Type = D3DLIGHT_DIRECTIONAL;
            l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
            l.Direction = {0.0f, 0.0f, 1.0f};
            lights_[index] = l;
        }
        if (enable && active == activeLights_.end()) activeLights_.push_back(index);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!enable && active != activeLights_.end()) activeLights_.erase(active);
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || lights_.find(index) == lights_.end()) return D3DERR_INVALIDCALL;
    *enable = std::find(activeLights_.begin(), activeLights_.end(), index) != activeLights_.end()
                  ? TRUE
                  : FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (!IsRenderState(state)) return D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || !IsRenderState(state)) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture || stage >= kTextureStages) return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= kTextureStages) return D3DERR_INVALIDCALL;
    if (texture && !dynamic_cast<Texture*>(texture)) return D3DERR_INVALIDCALL;
    // The device holds a reference to every bound texture, as the runtime does; one
    // it unbinds stays held until the draws queued with it are done.
    if (texture) texture->AddRef();
    if (textures_[stage]) {
        try {
            retired_.push_back(textures_[stage]);
        } catch (const std::bad_alloc&) {
            FinishDrawing();
            textures_[stage]->Release();
        }
    }
    textures_[stage] = texture;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

raster::State Device::RasterState() const {
    raster::State s = raster::DefaultState(target_.width, target_.height);
    s.world = ToRaster(world_);
    s.view = ToRaster(view_);
    s.projection = ToRaster(projection_);
    static_assert(sizeof(raster::Material) == sizeof(D3DMATERIAL9));
    std::memcpy(&s.material, &material_, sizeof s.material);
    s.ambient = renderStates_[D3DRS_AMBIENT];
    s.lighting = renderStates_[D3DRS_LIGHTING] != FALSE;
    s.colorVertex = renderStates_[D3DRS_COLORVERTEX] != FALSE;
    AddLights(&s);
    s.depthEnable = target_.depth && renderStates_[D3DRS_ZENABLE] != D3DZB_FALSE;
    s.depthWrite = renderStates_[D3DRS_ZWRITEENABLE] != FALSE;
    const DWORD zfunc = renderStates_[D3DRS_ZFUNC];
    s.depthFunc = (zfunc >= D3DCMP_NEVER && zfunc <= D3DCMP_ALWAYS)
                      ? static_cast<raster::Compare>(zfunc)
                      : raster::Compare::LessEqual;
    const DWORD cull = renderStates_[D3DRS_CULLMODE];
    s.cull = (cull >= D3DCULL_NONE && cull <= D3DCULL_CCW) ? static_cast<raster::Cull>(cull)
                                                           : raster::Cull::CounterClockwise;
    const Texture* t = dynamic_cast<const Texture*>(textures_[0]);
    s.texture = t ? t->Sampled() : nullptr;
    s.viewport = {static_cast<int>(viewport_.X),
                  static_cast<int>(viewport_.Y),
                  static_cast<int>(viewport_.Width),
                  static_cast<int>(viewport_.Height),
                  viewport_.MinZ,
                  viewport_.MaxZ};
    return s;
}

void Device::AddLights(raster::State* s) const {
    static_assert(sizeof(raster::Light) == sizeof(D3DLIGHT9));
    s->lightCount = 0;
    for (DWORD index : activeLights_) {
        if (s->lightCount == raster::kMaxLights) break;
        std::memcpy(&s->lights[s->lightCount++], &lights_.at(index), sizeof(D3DLIGHT9));
    }
    s->specularEnable = renderStates_[D3DRS_SPECULARENABLE] != FALSE;
    s->localViewer = renderStates_[D3DRS_LOCALVIEWER] != FALSE;
    s->normalizeNormals = renderStates_[D3DRS_NORMALIZENORMALS] != FALSE;
    // A value that names no source reads as the material.
    auto source = [this](D3DRENDERSTATETYPE state) {
        const DWORD v = renderStates_[state];
        return v <= D3DMCS_COLOR2 ? static_cast<raster::ColorSource>(v)
                                  : raster::ColorSource::Material;
    };
    s->diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
    s->specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
    s->ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
    s->emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
}

void Device::FinishDrawing() {
    if (raster::HasQueuedWork(*pipeline_)) {
        // The cost on one thread: its CPU time when one thread drew, else the time
        // taken times the threads (more than one thread would need, which keeps a
        // frame that needed them on them).
        const unsigned threads = raster::ActiveThreads(*pipeline_);
        const double start = threads == 1 ? ThreadSeconds() : WallSeconds();
        raster::Finish(*pipeline_);
        frameCost_ += threads == 1 ? ThreadSeconds() - start : (WallSeconds() - start) * threads;
    }
    ReleaseRetired();
}

void Device::ReleaseRetired() {
    for (IDirect3DBaseTexture9* t : retired_) t->Release();
    retired_.clear();
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData,
                                       D3DFORMAT indexFormat, const void* vertexData,
                                       UINT vertexStride) {
    if (type != D3DPT_TRIANGLELIST) return D3DERR_INVALIDCALL;
    const HRESULT hr = DrawIndexedDeferred(minVertexIndex, numVertices, primitiveCount, indexData,
                                           indexFormat, vertexData, vertexStride);
    // The caller owns the vertex and index memory again as soon as the call returns.
    if (SUCCEEDED(hr)) FinishDrawing();
    return hr;
}

HRESULT Device::DrawIndexedDeferred(UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                    const void* indexData, D3DFORMAT indexFormat,
                                    const void* vertexData, UINT vertexStride) {
    if (!inScene_ || !indexData || !vertexData || vertexStride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    raster::DrawCall call{};
    if (!LayoutFromFvf(fvf_, vertexStride, &call.layout)) return D3DERR_INVALIDCALL;
    call.vertices = vertexData;
    // Indices address the vertex data from its start; those outside
    // [minVertexIndex, minVertexIndex + numVertices) are not valid.
    call.vertexCount = minVertexIndex + numVertices;
    if (indexFormat == D3DFMT_INDEX16)
        call.indices16 = static_cast<const uint16_t*>(indexData);
    else
        call.indices32 = static_cast<const uint32_t*>(indexData);
    call.firstIndex = 0;
    call.triangleCount = primitiveCount;
    raster::DrawIndexed(*pipeline_, RasterState(), target_, call);
    return D3D_OK;
}

HRESULT Device::ReadBackBuffer(std::vector<uint16_t>* pixels, UINT* width, UINT* height) {
    if (!pixels) return D3DERR_INVALIDCALL;
    FinishDrawing();
    try {
        pixels->assign(color_.begin(), color_.end());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (width) *width = params_.BackBufferWidth;
    if (height) *height = params_.BackBufferHeight;
    return D3D_OK;
}

}  // namespace d3d9

HRESULT D3D9LayerReadBackBuffer(IDirect3DDevice9* device, std::vector<uint16_t>* pixels,
                                UINT* width, UINT* height) {
    auto* d = dynamic_cast<d3d9::Device*>(device);
    if (!d) return D3DERR_INVALIDCALL;
    return d->ReadBackBuffer(pixels, width, height);
}

HRESULT D3D9LayerDrawIndexedTriangles(IDirect3DDevice9* device, UINT minVertexIndex,
                                      UINT numVertices, UINT triangleCount, const void* indexData,
                                      D3DFORMAT indexFormat, const void* vertexData,
                                      UINT vertexStride) {
    auto* d = dynamic_cast<d3d9::Device*>(device);
    if (!d) return D3DERR_INVALIDCALL;
    return d->DrawIndexedDeferred(minVertexIndex, numVertices, triangleCount, indexData,
                                  indexFormat, vertexData, vertexStride);
}

HRESULT D3D9LayerFinish(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<d3d9::Device*>(device);
    if (!d) return D3DERR_INVALIDCALL;
    d->FinishDrawing();
    return D3D_OK;
}

uint64_t D3D9LayerPresentCount(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<d3d9::Device*>(device);
    return d ? d->PresentCount() : 0;
}

uint64_t D3D9LayerDrawnCount(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<d3d9::Device*>(device);
    return d ? d->DrawnCount() : 0;
}

unsigned D3D9LayerDrawingThreads(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<d3d9::Device*>(device);
    return d ? d->DrawingThreads() : 0;
}
