// DDS decoder: "DDS " + 124-byte DDS_HEADER + data in; the top mip level of the first face or
// slice as 0xAARRGGBB texels out. Uncompressed bit-mask formats (RGB, luminance, alpha) of
// 8 to 32 bits and the block formats DXT1 to DXT5.
//
// Block decoding. Endpoints c0, c1 are R5G6B5 widened to 8 bits by bit replication
// ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4)); the in-between colours are computed per
// 8-bit channel, rounded to nearest:
//   four-colour mode: c2 = (2*c0 + c1 + 1) / 3, c3 = (c0 + 2*c1 + 1) / 3
//   three-colour mode (DXT1 with c0 <= c1): c2 = (c0 + c1 + 1) / 2, c3 = transparent black
// DXT2/3 alpha: 4 bits per texel, times 17. DXT4/5 alpha: a0, a1, then for a0 > a1
// ((8-i)*a0 + (i-1)*a1 + 3) / 7 for i = 2..7, else ((6-i)*a0 + (i-1)*a1 + 2) / 5 for i = 2..5,
// 0 and 255. The colour block of DXT2..5 is always in four-colour mode. Texel (x, y) of a
// block uses index bits at 2*(4y+x) (colour), 4*(4y+x) and 3*(4y+x) (alpha).
#include <algorithm>

#include "internal.h"

namespace image::detail {
namespace {

constexpr size_t kHeaderEnd = 128;  // magic + header

enum : uint32_t {
    kPfAlphaPixels = 0x1,
    kPfAlpha = 0x2,
    kPfFourCC = 0x4,
    kPfPaletteIndexed8 = 0x20,
    kPfRgb = 0x40,
    kPfYuv = 0x200,
    kPfLuminance = 0x20000,
    kCaps2Cubemap = 0x200,
    kCaps2CubeFaces = 0xFC00,
    kCaps2Volume = 0x200000,
};

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) |
           (static_cast<uint32_t>(c) << 16) | (static_cast<uint32_t>(d) << 24);
}

enum class Layout { kMasked, kDxt1, kDxt3, kDxt5 };

struct DdsFormat {
    Layout layout = Layout::kMasked;
    uint32_t bitCount = 0;   // masked formats
    uint32_t masks[4] = {};  // red (or luminance), green, blue, alpha
    bool luminance = false;
    bool hasAlpha = false;
};

// Bytes of one level of one face or slice.
uint64_t LevelBytes(const DdsFormat& f, uint64_t w, uint64_t h) {
    if (f.layout == Layout::kMasked) return (w * f.bitCount + 7) / 8 * h;
    const uint64_t block = f.layout == Layout::kDxt1 ? 8 : 16;
    return std::max<uint64_t>(1, (w + 3) / 4) * std::max<uint64_t>(1, (h + 3) / 4) * block;
}

const char* ReadFormat(const uint8_t* pf, DdsFormat* f) {
    const uint32_t flags = Le32(pf + 4);
    if (flags & kPfFourCC) {
        const uint32_t code = Le32(pf + 8);
        f->hasAlpha = true;
        if (code == FourCC('D', 'X', 'T', '1'))
            f->layout = Layout::kDxt1;
        else if (code == FourCC('D', 'X', 'T', '2') || code == FourCC('D', 'X', 'T', '3'))
            f->layout = Layout::kDxt3;
        else if (code == FourCC('D', 'X', 'T', '4') || code == FourCC('D', 'X', 'T', '5'))
            f->layout = Layout::kDxt5;
        else if (code == FourCC('D', 'X', '1', '0'))
            return "DDS DX10 header not supported";
        else
            return "unsupported DDS FourCC";
        return nullptr;
    }
    if (flags & (kPfPaletteIndexed8 | kPfYuv)) return "unsupported DDS pixel format";
    if (!(flags & (kPfRgb | kPfLuminance | kPfAlpha))) return "unknown DDS pixel format";
    f->bitCount = Le32(pf + 12);
    if (f->bitCount != 8 && f->bitCount != 16 && f->bitCount != 24 && f->bitCount != 32)
        return "unsupported DDS bit count";
    for (int i = 0; i < 4; ++i) f->masks[i] = Le32(pf + 16 + 4 * i);
    // An alpha mask counts only when the flags say the file has alpha.
    if (!(flags & (kPfAlphaPixels | kPfAlpha))) f->masks[3] = 0;
    if (!(flags & (kPfRgb | kPfLuminance))) f->masks[0] = f->masks[1] = f->masks[2] = 0;
    f->luminance = (flags & kPfLuminance) && !(flags & kPfRgb);
    if (f->luminance) f->masks[1] = f->masks[2] = 0;
    const uint64_t limit = f->bitCount == 32 ? ~uint32_t{0} : (uint32_t{1} << f->bitCount) - 1;
    bool any = false;
    for (uint32_t m : f->masks) {
        if (m & ~limit) return "DDS bit mask wider than the pixel";
        any = any || m != 0;
    }
    if (!any) return "DDS pixel format without masks";
    f->hasAlpha = f->masks[3] != 0;
    return nullptr;
}

void DecodeMasked(const DdsFormat& f, const uint8_t* p, Image* img) {
    const MaskChannel r(f.masks[0]), g(f.masks[1]), b(f.masks[2]), a(f.masks[3]);
    const size_t bytes = f.bitCount / 8;
    const size_t count = img->argb.size();
    for (size_t i = 0; i < count; ++i, p += bytes) {
        uint32_t px = 0;
        for (size_t k = 0; k < bytes; ++k) px |= static_cast<uint32_t>(p[k]) << (8 * k);
        const uint32_t red = r.Get(px, 0);
        img->argb[i] = f.luminance ? Argb(a.Get(px, 255), red, red, red)
                                   : Argb(a.Get(px, 255), red, g.Get(px, 0), b.Get(px, 0));
    }
}

uint32_t Expand565(uint16_t c) {
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return Argb(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 255; }

// Colour half of a block: 16 texels, alpha 255 except the transparent entry.
void DecodeColorBlock(const uint8_t* p, bool alwaysFour, uint32_t texels[16]) {
    const uint16_t raw0 = Le16(p), raw1 = Le16(p + 2);
    const uint32_t c0 = Expand565(raw0), c1 = Expand565(raw1);
    uint32_t colors[4] = {c0, c1, 0, 0};
    if (alwaysFour || raw0 > raw1) {
        uint32_t c2 = 0xFF000000u, c3 = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) {
            const uint32_t a = Channel(c0, s), b = Channel(c1, s);
            c2 |= ((2 * a + b + 1) / 3) << s;
            c3 |= ((a + 2 * b + 1) / 3) << s;
        }
        colors[2] = c2;
        colors[3] = c3;
    } else {
        uint32_t c2 = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) c2 |= ((Channel(c0, s) + Channel(c1, s) + 1) / 2) << s;
        colors[2] = c2;
        colors[3] = 0;
    }
    const uint32_t bits = Le32(p + 4);
    for (int i = 0; i < 16; ++i) texels[i] = colors[(bits >> (2 * i)) & 3];
}

void ApplyExplicitAlpha(const uint8_t* p, uint32_t texels[16]) {
    for (int i = 0; i < 16; ++i) {
        const uint32_t a4 = (p[i / 2] >> (4 * (i & 1))) & 15;
        texels[i] = (texels[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
    }
}

void ApplyInterpolatedAlpha(const uint8_t* p, uint32_t texels[16]) {
    const uint32_t a0 = p[0], a1 = p[1];
    uint32_t alpha[8] = {a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1) {
        for (uint32_t i = 2; i < 8; ++i) alpha[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t i = 2; i < 6; ++i) alpha[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
    }
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(p[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i)
        texels[i] = (texels[i] & 0x00FFFFFFu) | (alpha[(bits >> (3 * i)) & 7] << 24);
}

void DecodeBlocks(Layout layout, const uint8_t* p, Image* img) {
    const int w = img->width, h = img->height;
    const size_t blockBytes = layout == Layout::kDxt1 ? 8 : 16;
    for (int by = 0; by < h; by += 4) {
        for (int bx = 0; bx < w; bx += 4, p += blockBytes) {
            uint32_t texels[16];
            if (layout == Layout::kDxt1) {
                DecodeColorBlock(p, false, texels);
            } else {
                DecodeColorBlock(p + 8, true, texels);
                if (layout == Layout::kDxt3)
                    ApplyExplicitAlpha(p, texels);
                else
                    ApplyInterpolatedAlpha(p, texels);
            }
            for (int y = 0; y < 4 && by + y < h; ++y)
                for (int x = 0; x < 4 && bx + x < w; ++x)
                    img->argb[static_cast<size_t>(by + y) * static_cast<size_t>(w) +
                              static_cast<size_t>(bx + x)] = texels[4 * y + x];
        }
    }
}

}  // namespace

const char* DecodeDds(const uint8_t* data, size_t size, Image* out) {
    if (size < kHeaderEnd) return "truncated DDS header";
    if (Le32(data + 4) != 124) return "bad DDS header size";
    if (Le32(data + 76) != 32) return "bad DDS pixel format size";
    const uint32_t height = Le32(data + 12), width = Le32(data + 16);
    if (const char* why = CheckSize(width, height)) return why;

    DdsFormat f;
    if (const char* why = ReadFormat(data + 76, &f)) return why;

    // Levels: 0 means 1; never more than the full chain down to 1x1.
    const uint32_t levels = std::max<uint32_t>(1, Le32(data + 28));
    const uint32_t fullChain = static_cast<uint32_t>(std::bit_width(std::max(width, height)));
    if (levels > fullChain) return "DDS mip count past 1x1";
    const uint32_t caps2 = Le32(data + 112);
    uint64_t depth = 1, faces = 1;
    if (caps2 & kCaps2Volume) {
        if (caps2 & kCaps2Cubemap) return "DDS both cube map and volume";
        depth = std::max<uint32_t>(1, Le32(data + 24));
        if (depth > kMaxDimension) return "DDS volume too deep";
    } else if (caps2 & kCaps2Cubemap) {
        faces = static_cast<uint64_t>(std::popcount(caps2 & kCaps2CubeFaces));
        if (faces == 0) return "DDS cube map without faces";
    }
    // Every declared level of every face or slice must be present, though only the first
    // is decoded. Sizes stay below 2^62: w, h, depth <= 2^14, 16 bytes per block at most.
    uint64_t perFace = 0;
    for (uint32_t k = 0; k < levels; ++k) {
        perFace +=
            LevelBytes(f, std::max<uint64_t>(1, width >> k), std::max<uint64_t>(1, height >> k)) *
            std::max<uint64_t>(1, depth >> k);
    }
    if (perFace > (size - kHeaderEnd) / faces) return "truncated DDS data";

    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.hasAlpha = f.hasAlpha;
    img.argb.resize(static_cast<size_t>(width) * height);
    if (f.layout == Layout::kMasked)
        DecodeMasked(f, data + kHeaderEnd, &img);
    else
        DecodeBlocks(f.layout, data + kHeaderEnd, &img);
    *out = std::move(img);
    return nullptr;
}

}  // namespace image::detail
