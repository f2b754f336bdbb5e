// Cost of one 800x600 frame: the R5G6B5 conversion alone (table and copy paths), and the
// whole present (convert + put, then waiting for the server to put it) through MIT-SHM and through XPutImage on a
// private Xvfb. Judge the work per frame; wall-clock fps on a shared machine is noisy.
#include "convert.h"
#include "x11/x11.h"
#include "xvfb/xvfb.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <X11/Xlib.h>
#undef Status

#include <memory>
#include <vector>

namespace {

// Frames, window and presenter share this size, so a full frame is 480000 pixels.
constexpr int kW = 800, kH = 600;

// The multiplication scatters neighbouring pixels over the 16-bit colours, so table lookups don't
// run in order: index 1 gives 0x9E37, index 2 gives 0x3C6E.
std::vector<uint16_t> Frame() {
    std::vector<uint16_t> f(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    return f;
}

void BM_Convert(benchmark::State& state, x11::PixelLayout layout, int bytes_per_pixel) {
    x11::FrameConverter conv;
    if (conv.Init(layout) != x11::FrameConverter::Result::Ok) {
        state.SkipWithError("layout refused");
        return;
    }
    const auto src = Frame();
    // Rows are packed without padding: at 4 bytes per pixel the pitch is 3200 bytes.
    std::vector<uint8_t> dst(static_cast<size_t>(kW) * kH * static_cast<size_t>(bytes_per_pixel));
    for (auto _ : state) {
        conv.Convert(src.data(), kW, kW, kH, dst.data(), kW * bytes_per_pixel);
        // Nothing reads dst, so these two calls keep the compiler from dropping the stores.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
// On a little-endian host this layout is widened in registers, the next is copied row by row, and
// rgb555 goes through the 16-bit table.
BENCHMARK_CAPTURE(BM_Convert, xrgb8888, x11::PixelLayout{0xFF0000, 0xFF00, 0xFF, 32, false}, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, rgb565_copy, x11::PixelLayout{0xF800, 0x7E0, 0x1F, 16, false}, 2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, rgb555, x11::PixelLayout{0x7C00, 0x3E0, 0x1F, 16, false}, 2)
    ->Unit(benchmark::kMicrosecond);

// One Xvfb and one window for every present benchmark.
struct Screen {
    std::unique_ptr<xvfb::Server> server;
    Display* display = nullptr;
    Window window = 0;
};

// Built on the first call and kept for later ones. A failed start leaves window at 0, which
// BM_Present checks, and is not retried.
Screen& TheScreen() {
    static Screen s = [] {
        Screen screen;
        screen.server = std::make_unique<xvfb::Server>(xvfb::Screen{1024, 768, 24});
        if (!screen.server->running()) return screen;
        screen.server->Export();
        screen.display = XOpenDisplay(nullptr);
        if (!screen.display) return screen;
        screen.window = XCreateSimpleWindow(screen.display, DefaultRootWindow(screen.display), 0, 0,
                                            kW, kH, 0, 0, 0);
        XMapWindow(screen.display, screen.window);
        // The presenter uses its own connection, so the server must have handled the window's
        // creation before that connection names its id.
        XSync(screen.display, False);
        return screen;
    }();
    return s;
}

void BM_Present(benchmark::State& state, bool shm) {
    Screen& screen = TheScreen();
    if (!screen.window) {
        state.SkipWithError("no Xvfb");
        return;
    }
    // Set before CreatePresenter so the choice applies to this presenter; the shm run clears any
    // inherited value.
    if (shm)
        unsetenv("TT_X11_NO_SHM");
    else
        setenv("TT_X11_NO_SHM", "1", 1);
    x11::Presenter* p = nullptr;
    if (x11::CreatePresenter(screen.window, kW, kH, &p) != x11::Status::Ok) {
        state.SkipWithError("CreatePresenter failed");
        return;
    }
    const auto frame = Frame();
    for (auto _ : state) {
        x11::PresentFrame(*p, frame.data(), kW);
        // PresentFrame returns once the frame is sent, so this wait brings the server's work into
        // the measured time.
        x11::SyncFrames(*p);
    }
    // Items here are frames, whereas BM_Convert counts pixels.
    state.SetItemsProcessed(state.iterations());
    x11::DestroyPresenter(p);
    unsetenv("TT_X11_NO_SHM");
}
BENCHMARK_CAPTURE(BM_Present, shm, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, put_image, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
