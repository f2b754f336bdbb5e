// Small image files built byte by byte for the decoder tests: a BMP writer, a DDS writer and
// the set of small valid files that the prefix test and the fuzz seeds use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"

namespace image::test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct BmpLayout {
    uint32_t headerSize = 40;  // 12, 40, 52, 56, 108, 124
    int32_t width = 1;
    int32_t height = 1;  // negative = top-down
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB, written as B, G, R(, 0)
    std::vector<uint32_t> masks;    // after a 40-byte header, else inside the header
    std::vector<Bytes> rows;        // file order, unpadded: the writer pads to 4 bytes
    Bytes rle;                      // compressed stream instead of rows
    bool fileHeader = true;
    uint32_t gap = 0;  // bytes between palette and pixels
};

inline Bytes WriteBmp(const BmpLayout& s) {
    Bytes h;
    Put32(h, s.headerSize);
    if (s.headerSize == 12) {
        Put16(h, static_cast<uint32_t>(s.width));
        Put16(h, static_cast<uint32_t>(s.height));
        Put16(h, 1);
        Put16(h, s.bitCount);
    } else {
        Put32(h, static_cast<uint32_t>(s.width));
        Put32(h, static_cast<uint32_t>(s.height));
        Put16(h, 1);
        Put16(h, s.bitCount);
        Put32(h, s.compression);
        Put32(h, static_cast<uint32_t>(s.rle.size()));
        Put32(h, 2835);
        Put32(h, 2835);
        Put32(h, s.colorsUsed);
        Put32(h, 0);
        h.resize(s.headerSize, 0);
        if (s.headerSize > 40)
            for (size_t i = 0; i < s.masks.size() && 40 + 4 * i + 4 <= s.headerSize; ++i)
                Set32(h, 40 + 4 * i, s.masks[i]);
    }
    if (s.headerSize == 40)
        for (uint32_t m : s.masks) Put32(h, m);
    for (uint32_t c : s.palette) {
        h.push_back(static_cast<uint8_t>(c));
        h.push_back(static_cast<uint8_t>(c >> 8));
        h.push_back(static_cast<uint8_t>(c >> 16));
        if (s.headerSize != 12) h.push_back(0);
    }
    h.resize(h.size() + s.gap, 0xEE);
    Bytes pix = s.rle;
    for (const Bytes& r : s.rows) {
        pix.insert(pix.end(), r.begin(), r.end());
        pix.resize((pix.size() + 3) & ~size_t{3}, 0);
    }
    Bytes f;
    if (s.fileHeader) {
        f = {'B', 'M'};
        Put32(f, static_cast<uint32_t>(14 + h.size() + pix.size()));
        Put32(f, 0);
        Put32(f, static_cast<uint32_t>(14 + h.size()));
    }
    return Cat(Cat(f, h), pix);
}

enum : uint32_t {
    kDdsAlphaPixels = 0x1,
    kDdsAlpha = 0x2,
    kDdsFourCC = 0x4,
    kDdsRgb = 0x40,
    kDdsLuminance = 0x20000,
};

struct DdsSpec {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mips = 0;
    uint32_t depth = 0;
    uint32_t caps2 = 0;
    uint32_t pfFlags = kDdsFourCC;
    const char* fourcc = "DXT1";
    uint32_t bitCount = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    Bytes data;
};

inline Bytes WriteDds(const DdsSpec& s) {
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | (s.mips ? 0x20000 : 0));
    Put32(b, s.height);
    Put32(b, s.width);
    Put32(b, 0);
    Put32(b, s.depth);
    Put32(b, s.mips);
    b.resize(76, 0);
    Put32(b, 32);
    Put32(b, s.pfFlags);
    uint32_t code = 0;
    if (s.pfFlags & kDdsFourCC) std::memcpy(&code, s.fourcc, 4);
    Put32(b, code);
    Put32(b, s.bitCount);
    for (uint32_t m : s.masks) Put32(b, m);
    Put32(b, 0x1000);
    Put32(b, s.caps2);
    b.resize(128, 0);
    return Cat(b, s.data);
}

// A DXT1 block: two R5G6B5 endpoints and 16 two-bit indices, texel 0 first.
inline Bytes Dxt1Block(uint16_t c0, uint16_t c1, const int (&idx)[16]) {
    Bytes b;
    Put16(b, c0);
    Put16(b, c1);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(idx[i]) << (2 * i);
    Put32(b, bits);
    return b;
}

struct NamedFile {
    std::string name;
    Bytes bytes;
};

// Files written by stb_image_write: 8-bit pixels of `comp` channels, top row first.
Bytes StbPng(int w, int h, int comp, const Bytes& pixels);
Bytes StbTga(int w, int h, int comp, const Bytes& pixels, bool rle);
Bytes StbJpg(int w, int h, int comp, const Bytes& pixels);
Bytes StbHdr(int w, int h, const std::vector<float>& rgb);
Bytes TransparentGif();

// One small valid file of each decoder path; every one of them must decode.
std::vector<NamedFile> SmallValidFiles();

// Decodes and fails the test with the reason when decoding fails.
Image MustDecode(const Bytes& b);

}  // namespace image::test
