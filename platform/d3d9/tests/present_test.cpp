// Present: what reaches a window of our own on Xvfb frame after frame, the frames left
// undrawn while nobody can see the window, and the same picture whatever number of
// threads the device chooses.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3d9_layer.h>

#include "xvfb/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240;

struct Vertex {
    float x, y, z;
    DWORD color;
};

// A ring of coloured triangles that moves from frame to frame, drawn from memory the
// device may read until it finishes.
struct Scene {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    Scene() {
        for (int i = 0; i < 40; ++i) {
            const float a = 0.157f * static_cast<float>(i), r = 0.5f;
            const float x = r * __builtin_cosf(a), y = r * __builtin_sinf(a);
            const DWORD c = 0xFF000000u | (0x3Fu * static_cast<DWORD>(i % 4) << 16) |
                            (0x51u * static_cast<DWORD>(i % 3) << 8) | 0x80u;
            const float z = 0.1f + 0.02f * static_cast<float>(i);
            vertices.push_back({x, y, z, c});
            vertices.push_back({x + 0.05f, y + 0.25f, z, c});  // clockwise on screen
            vertices.push_back({x + 0.2f, y + 0.05f, z, c});
        }
        for (size_t i = 0; i < vertices.size(); ++i) indices.push_back(static_cast<uint16_t>(i));
    }
};

// The headless parameters, presenting into `window` at the given interval.
D3DPRESENT_PARAMETERS Params(HWND window, UINT interval) {
    D3DPRESENT_PARAMETERS p = D3D9LayerHeadlessParameters(kW, kH);
    p.hDeviceWindow = window;
    p.PresentationInterval = interval;
    return p;
}

struct Device {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* dev = nullptr;
    explicit Device(unsigned long window, UINT interval = D3DPRESENT_INTERVAL_DEFAULT) {
        D3DPRESENT_PARAMETERS p = Params(reinterpret_cast<HWND>(window), interval);
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &dev),
                  D3D_OK);
        if (dev) dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    ~Device() {
        if (dev) dev->Release();
        d3d->Release();
    }
    uint64_t drawn() const { return D3D9LayerDrawnCount(dev); }
    std::vector<uint16_t> BackBuffer() const {
        std::vector<uint16_t> pixels;
        EXPECT_EQ(D3D9LayerReadBackBuffer(dev, &pixels, nullptr, nullptr), D3D_OK);
        return pixels;
    }
};

// The program's frame: world moved by the frame number, clear, draw, present.
void DrawFrame(IDirect3DDevice9* dev, const Scene& scene, int frame) {
    D3DMATRIX world = {};
    for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0f;
    world.m[3][0] = -0.4f + 0.07f * static_cast<float>(frame % 13);
    world.m[3][1] = -0.2f + 0.05f * static_cast<float>(frame % 7);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    D3D9LayerDrawIndexedTriangles(dev, 0, static_cast<UINT>(scene.vertices.size()),
                                  static_cast<UINT>(scene.indices.size() / 3), scene.indices.data(),
                                  D3DFMT_INDEX16, scene.vertices.data(), sizeof(Vertex));
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
}

int Covered(const std::vector<uint16_t>& frame) {
    int n = 0;
    for (uint16_t c : frame) n += c != 0;
    return n;
}

// The frame as a device that draws everything on one thread leaves it.
std::vector<uint16_t> Reference(const Scene& scene, int frame) {
    setenv("TURNTABLE_THREADS", "1", 1);
    Device d(0, D3DPRESENT_INTERVAL_IMMEDIATE);
    unsetenv("TURNTABLE_THREADS");
    DrawFrame(d.dev, scene, frame);
    return d.BackBuffer();
}

// How many window pixels differ from the frame (565 widened by bit replication). The
// device does not wait for the server to put a frame, so a frame that is not there yet
// is looked for again, for a second at most.
int DifferingPixelsNow(Display* dpy, Window w, const std::vector<uint16_t>& frame) {
    XImage* img = XGetImage(dpy, w, 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!img) return -1;
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint16_t c = frame[static_cast<size_t>(y * kW + x)];
            const uint32_t r = c >> 11, g = c >> 5 & 0x3F, b = c & 0x1F;
            const uint32_t want =
                (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
            bad += static_cast<uint32_t>(XGetPixel(img, x, y)) != want;
        }
    XDestroyImage(img);
    return bad;
}

int DifferingPixels(Display* dpy, Window w, const std::vector<uint16_t>& frame) {
    int bad = DifferingPixelsNow(dpy, w, frame);
    for (int i = 0; i < 100 && bad != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bad = DifferingPixelsNow(dpy, w, frame);
    }
    return bad;
}

void WaitFor(Display* dpy, Window w, int type) {
    XEvent e;
    do XWindowEvent(dpy, w, StructureNotifyMask, &e);
    while (e.type != type);
}

// A top-level window (grey background, so a frame that did not arrive shows) holding
// the device's window as a child that fills it; and a window to cover them with.
struct Windows {
    Display* dpy = XOpenDisplay(nullptr);
    Window top = 0, child = 0, cover = 0;
    Windows() {
        if (!dpy) return;
        const Window root = DefaultRootWindow(dpy);
        top = XCreateSimpleWindow(dpy, root, 10, 10, kW, kH, 0, 0, 0x808080);
        child = XCreateSimpleWindow(dpy, top, 0, 0, kW, kH, 0, 0, 0x808080);
        cover = XCreateSimpleWindow(dpy, root, 0, 0, kW + 40, kH + 40, 0, 0, 0x404040);
        for (Window w : {top, child, cover}) XSelectInput(dpy, w, StructureNotifyMask);
        XMapWindow(dpy, child);
        XMapWindow(dpy, top);
        WaitFor(dpy, top, MapNotify);
    }
    ~Windows() {
        if (dpy) XCloseDisplay(dpy);
    }
    void SetHiddenState(bool hidden) {
        const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
        const Atom value = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
        if (hidden)
            XChangeProperty(dpy, top, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        else
            XDeleteProperty(dpy, top, state);
    }
};

struct PresentTest : xvfb::SuiteServer<PresentTest> {
    static constexpr xvfb::Screen kScreen{1024, 768, 24};
};

// Only what changed is sent, but after every present the window shows the frame: as the
// scene moves, after part of the window was covered and uncovered, after an Expose, and
// through the XPutImage path.
TEST_F(PresentTest, TheWindowShowsEveryFrame) {
    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XPutImage");
        if (!shm) setenv("TT_X11_NO_SHM", "1", 1);
        Windows ws;
        ASSERT_NE(ws.dpy, nullptr);
        Scene scene;
        Device d(ws.child);
        ASSERT_NE(d.dev, nullptr);
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE(frame);
            if (frame == 6) {  // the server paints the uncovered part grey
                XMoveResizeWindow(ws.dpy, ws.cover, 50, 40, 120, 100);
                XMapWindow(ws.dpy, ws.cover);
                WaitFor(ws.dpy, ws.cover, MapNotify);
                XUnmapWindow(ws.dpy, ws.cover);
                WaitFor(ws.dpy, ws.cover, UnmapNotify);
                XSync(ws.dpy, False);
            }
            if (frame == 9) {  // painted grey with an Expose, and no other news
                XClearArea(ws.dpy, ws.child, 0, 0, 0, 0, True);
                XSync(ws.dpy, False);
            }
            DrawFrame(d.dev, scene, frame);
            const std::vector<uint16_t> shown = d.BackBuffer();
            ASSERT_GT(Covered(shown), kW * kH / 10);
            EXPECT_EQ(DifferingPixels(ws.dpy, ws.child, shown), 0);
        }
        unsetenv("TT_X11_NO_SHM");
    }
}

// However the window is hidden, frames are presented but not drawn; a read of the back
// buffer still sees the last frame; once shown again the next frame is drawn and the
// window shows it whole.
TEST_F(PresentTest, NothingIsDrawnWhileTheWindowIsHidden) {
    struct Case {
        const char* name;
        void (*hide)(Windows&);
        void (*show)(Windows&);
    };
    const Case cases[] = {
        {"unmapped", [](Windows& w) { XUnmapWindow(w.dpy, w.child); },
         [](Windows& w) { XMapWindow(w.dpy, w.child); }},
        {"parent unmapped", [](Windows& w) { XUnmapWindow(w.dpy, w.top); },
         [](Windows& w) { XMapWindow(w.dpy, w.top); }},
        {"fully covered",
         [](Windows& w) {
             XMapRaised(w.dpy, w.cover);
             WaitFor(w.dpy, w.cover, MapNotify);
         },
         [](Windows& w) { XUnmapWindow(w.dpy, w.cover); }},
        {"iconified", [](Windows& w) { w.SetHiddenState(true); },
         [](Windows& w) { w.SetHiddenState(false); }},
    };
    Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Windows ws;
        ASSERT_NE(ws.dpy, nullptr);
        Device d(ws.child);
        ASSERT_NE(d.dev, nullptr);
        int frame = 0;
        for (; frame < 3; ++frame) DrawFrame(d.dev, scene, frame);
        EXPECT_EQ(d.drawn(), 3u);

        c.hide(ws);
        XSync(ws.dpy, False);
        DrawFrame(d.dev, scene, frame++);  // the news may take this one frame to arrive
        const uint64_t before = d.drawn();
        for (int i = 0; i < 10; ++i) DrawFrame(d.dev, scene, frame++);
        EXPECT_EQ(d.drawn(), before) << "frames drawn for a hidden window";
        EXPECT_EQ(D3D9LayerPresentCount(d.dev), static_cast<uint64_t>(frame));
        EXPECT_TRUE(d.BackBuffer() == Reference(scene, frame - 1))
            << "a read after skipped presents must see the last frame";

        c.show(ws);
        XSync(ws.dpy, False);
        const uint64_t hidden = d.drawn();
        for (int i = 0; i < 5 && d.drawn() <= hidden + 1; ++i) DrawFrame(d.dev, scene, frame++);
        EXPECT_GT(d.drawn(), hidden + 1) << "frames not drawn after the window was shown";
        EXPECT_EQ(DifferingPixels(ws.dpy, ws.child, d.BackBuffer()), 0);
    }
}

// Frames that never clear the whole target cannot be dropped by the next one: while the
// window is hidden they are kept only up to a bound, then drawn, not piled up.
TEST_F(PresentTest, HiddenFramesWithoutAWholeClearDoNotPileUp) {
    Windows ws;
    ASSERT_NE(ws.dpy, nullptr);
    Scene scene;
    Device d(ws.child, D3DPRESENT_INTERVAL_IMMEDIATE);
    ASSERT_NE(d.dev, nullptr);
    XUnmapWindow(ws.dpy, ws.child);
    XSync(ws.dpy, False);
    DrawFrame(d.dev, scene, 0);  // the news may take this one frame to arrive
    const uint64_t before = d.drawn();
    const D3DRECT part = {10, 10, 50, 40};
    for (int frame = 0; frame < 3000; ++frame) {
        d.dev->Clear(1, &part, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d.dev->BeginScene();
        d.dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        D3D9LayerDrawIndexedTriangles(d.dev, 0, static_cast<UINT>(scene.vertices.size()), 1,
                                      scene.indices.data(), D3DFMT_INDEX16, scene.vertices.data(),
                                      sizeof(Vertex));
        d.dev->EndScene();
        d.dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_GT(d.drawn(), before);
    EXPECT_LT(d.drawn(), before + 10);
}

// Light paced frames are drawn by the calling thread alone and unpaced ones by every
// thread; the pictures are those of one thread and of a fixed number of them.
TEST(Threads, SamePictureForAnyThreadChoice) {
    const unsigned all = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    Scene scene;
    struct Case {
        const char* threads;  // TURNTABLE_THREADS, null for the choice by need
        UINT interval;
    };
    const Case cases[] = {{nullptr, D3DPRESENT_INTERVAL_DEFAULT},
                          {nullptr, D3DPRESENT_INTERVAL_IMMEDIATE},
                          {"4", D3DPRESENT_INTERVAL_IMMEDIATE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threads ? c.threads : "by need") +
                     (c.interval == D3DPRESENT_INTERVAL_IMMEDIATE ? ", immediate" : ", paced"));
        if (c.threads) setenv("TURNTABLE_THREADS", c.threads, 1);
        Device d(0, c.interval);
        unsetenv("TURNTABLE_THREADS");
        ASSERT_NE(d.dev, nullptr);
        EXPECT_EQ(D3D9LayerDrawingThreads(d.dev), c.threads ? 4u : 1u);
        for (int frame = 0; frame < 4; ++frame) {
            DrawFrame(d.dev, scene, frame);
            EXPECT_TRUE(d.BackBuffer() == Reference(scene, frame)) << frame;
        }
        const unsigned chosen = c.interval == D3DPRESENT_INTERVAL_IMMEDIATE ? all : 1u;
        EXPECT_EQ(D3D9LayerDrawingThreads(d.dev), c.threads ? 4u : chosen);
    }
}

}  // namespace
