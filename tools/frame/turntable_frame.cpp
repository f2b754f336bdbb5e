// turntable-frame: draws one frame of the program's scene at a given tick count on a
// headless device, through the program's own stages, and writes it as a PNG.
//
//   turntable-frame --ticks N --out FILE.png [--model FILE] [--size WxH]
//
// The model's textures are looked up beside the model file, as when the program runs
// in the model's folder.
#include <d3d9.h>
#include <d3d9_layer.h>
#include <d3dx9.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "cli.h"
#include "headless_device.h"
#include "render.h"
#include "system.h"

namespace {

const char kUsage[] =
    "usage: turntable-frame [--ticks N] --out FILE.png [--model FILE] [--size WxH]\n"
    "Draws the program's frame at tick count N (default 0) without a window and writes it\n"
    "as PNG. The model (default tiger.x) finds its textures beside it.\n"
    "  --ticks N      milliseconds since start: the model is turned by N / 1000 radians\n"
    "  --out FILE     the PNG to write\n"
    "  --model FILE   the X file to draw\n"
    "  --size WxH     the picture's size (default 800x600, at most 8192x8192)\n"
    "  --help         this text\n"
    "Exit status: 0 when the picture is written, 1 when the model, a texture or the\n"
    "picture fails, 2 for a bad argument.\n";

int Usage(const char* problem, const char* arg) {
    if (arg)
        std::fprintf(stderr, "turntable-frame: %s '%s'\n%s", problem, arg, kUsage);
    else
        std::fprintf(stderr, "turntable-frame: %s\n%s", problem, kUsage);
    return 2;
}

// R5G6B5 to 8-bit RGB by bit replication, as the window presenter shows it.
std::vector<unsigned char> ToRgb(const std::vector<uint16_t>& pixels) {
    std::vector<unsigned char> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const unsigned r = pixels[i] >> 11, g = (pixels[i] >> 5) & 63, b = pixels[i] & 31;
        rgb[3 * i] = static_cast<unsigned char>((r << 3) | (r >> 2));
        rgb[3 * i + 1] = static_cast<unsigned char>((g << 2) | (g >> 4));
        rgb[3 * i + 2] = static_cast<unsigned char>((b << 3) | (b >> 2));
    }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long ticks = 0;
    std::string out, model = "tiger.x";
    UINT width = 800, height = 600;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takesValue = !std::strcmp(arg, "--ticks") || !std::strcmp(arg, "--out") ||
                                !std::strcmp(arg, "--model") || !std::strcmp(arg, "--size");
        if (!takesValue) return Usage("unknown argument", arg);
        if (i + 1 >= argc) return Usage("a value must follow", arg);
        const char* value = argv[++i];
        if (!std::strcmp(arg, "--ticks")) {
            if (!tools::ParseUnsigned(value, UINT32_MAX, &ticks))
                return Usage("--ticks takes a count from 0 to 4294967295, not", value);
        } else if (!std::strcmp(arg, "--out")) {
            out = value;
        } else if (!std::strcmp(arg, "--model")) {
            model = value;
        } else {
            unsigned w = 0, h = 0;
            char tail = 0;
            if (std::sscanf(value, "%ux%u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 8192 ||
                h > 8192)
                return Usage("--size takes WxH from 1x1 to 8192x8192, not", value);
            width = w;
            height = h;
        }
    }
    if (out.empty()) return Usage("--out FILE.png is needed", nullptr);

    // The model is read here first: a folder, a FIFO or an unreadable file gives one line.
    {
        std::vector<uint8_t> bytes;
        std::string why;
        if (tools::ReadInputFile(model, size_t(1) << 30, &bytes, &why) != tools::ReadStatus::Ok) {
            std::fprintf(stderr, "turntable-frame: %s: %s\n", model.c_str(), why.c_str());
            return 1;
        }
    }

    // Headless: failures are reported on standard error, never in a dialog.
    unsetenv("DISPLAY");

    // The output path is taken before moving to the model's folder.
    if (out[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return 1;
        out = std::string(cwd) + "/" + out;
    }
    const size_t slash = model.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = model.substr(0, slash ? slash : 1);
        if (chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "turntable-frame: cannot enter %s\n", dir.c_str());
            return 1;
        }
        model = model.substr(slash + 1);
    }

    if (CreateHeadlessRenderDevice(width, height) != 0) {
        std::fprintf(stderr, "turntable-frame: cannot create a device of %ux%u\n", width, height);
        return 1;
    }
    if (LoadModel(model.c_str()) != 0) return 1;

    tickCount.store(static_cast<uint32_t>(ticks), std::memory_order_relaxed);
    UpdateTransforms();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (SUCCEEDED(d3dDevice->BeginScene())) {
        DrawModel();
        d3dDevice->EndScene();
    }
    std::vector<uint16_t> pixels;
    UINT w = 0, h = 0;
    D3D9LayerReadBackBuffer(d3dDevice, &pixels, &w, &h);
    ReleaseResources();

    const std::vector<unsigned char> rgb = ToRgb(pixels);
    if (!stbi_write_png(out.c_str(), static_cast<int>(w), static_cast<int>(h), 3, rgb.data(),
                        static_cast<int>(w) * 3)) {
        std::fprintf(stderr, "turntable-frame: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
