// tt-make-icon: cuts window icons out of a frame of the program's scene.
//
//   tt-make-icon FRAME.png SIZE OUT.png [SIZE OUT.png ...]
//
// The black background (the pure-black pixels reachable from the frame's border) turns
// transparent; the rest is cut to a square around the model, with a small margin, and
// reduced to each SIZE x SIZE with the tent filter, then written as an RGBA PNG.
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Pure black reachable from the border, through pure black, becomes transparent.
void ClearBackground(image::Image* frame) {
    const int w = frame->width, h = frame->height;
    std::vector<uint32_t>& px = frame->argb;
    auto background = [&](int x, int y) { return (px[size_t(y) * w + x] & 0xFFFFFFu) == 0; };
    std::vector<uint8_t> seen(px.size(), 0);
    std::vector<int> stack;
    auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        const size_t i = size_t(y) * w + x;
        if (seen[i] || !background(x, y)) return;
        seen[i] = 1;
        stack.push_back(static_cast<int>(i));
    };
    for (int x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
    for (int y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        px[static_cast<size_t>(i)] = 0;
        const int x = i % w, y = i / w;
        visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
    }
    frame->hasAlpha = true;
}

// The smallest square around the opaque pixels, grown by a margin of 1/32 of its side
// on every edge; pixels past the frame are transparent.
image::Image CutSquare(const image::Image& frame) {
    int left = frame.width, top = frame.height, right = -1, bottom = -1;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.argb[size_t(y) * frame.width + x] >> 24) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    image::Image square;
    if (right < 0) return square;
    const int content = std::max(right - left + 1, bottom - top + 1);
    const int side = content + 2 * std::max(1, content / 32);
    const int x0 = (left + right + 1 - side) / 2, y0 = (top + bottom + 1 - side) / 2;
    square.width = square.height = side;
    square.hasAlpha = true;
    square.argb.assign(size_t(side) * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            if (sx >= 0 && sy >= 0 && sx < frame.width && sy < frame.height)
                square.argb[size_t(y) * side + x] = frame.argb[size_t(sy) * frame.width + sx];
        }
    return square;
}

// Transparent pixels are black, so the filtered colour is premultiplied by the filtered
// alpha: divide it out.
std::vector<uint8_t> ToStraightRgba(const image::Image& icon) {
    std::vector<uint8_t> rgba(icon.argb.size() * 4);
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        const uint32_t p = icon.argb[i];
        const unsigned a = p >> 24;
        for (int c = 0; c < 3; ++c) {
            const unsigned v = (p >> (16 - 8 * c)) & 0xFF;
            rgba[4 * i + c] = static_cast<uint8_t>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0);
        }
        rgba[4 * i + 3] = static_cast<uint8_t>(a);
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: tt-make-icon FRAME.png SIZE OUT.png [SIZE OUT.png ...]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    image::Image frame;
    std::string reason;
    if (!ReadFile(argv[1], &bytes) || !image::Decode(bytes.data(), bytes.size(), &frame, &reason)) {
        std::fprintf(stderr, "tt-make-icon: %s: %s\n", argv[1],
                     reason.empty() ? "cannot read" : reason.c_str());
        return 1;
    }
    ClearBackground(&frame);
    const image::Image square = CutSquare(frame);
    if (square.argb.empty()) {
        std::fprintf(stderr, "tt-make-icon: %s: nothing but background\n", argv[1]);
        return 1;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        image::Image icon;
        if (size < 1 || size > 1024 || !image::Resize(square, size, size, &icon)) {
            std::fprintf(stderr, "tt-make-icon: bad size %s\n", argv[i]);
            return 2;
        }
        const std::vector<uint8_t> rgba = ToStraightRgba(icon);
        if (!stbi_write_png(argv[i + 1], size, size, 4, rgba.data(), size * 4)) {
            std::fprintf(stderr, "tt-make-icon: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
