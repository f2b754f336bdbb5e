// BMP / DIB decoder: a "BM" file (14-byte file header, then the info header) or a bare DIB
// (info header first) in; 0xAARRGGBB texels, top row first, out. Depths 1, 2, 4, 8
// (palette), 16, 24, 32; BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_ALPHABITFIELDS.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace image::detail {
namespace {

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0;  // always positive here; topDown carries the sign
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = kRgb;
    uint32_t sizeImage = 0;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    bool hasMasks = false;
    size_t paletteEntry = 4;  // bytes per palette entry: 3 for the core header
    size_t paletteStart = 0;  // file offset of the palette (after header and masks)
};

// Info header sizes: 12 = core (OS/2 1.x: u16 width/height, 3-byte palette, bottom-up only);
// 40 = BITMAPINFOHEADER; 52 / 56 = 40 + RGB / RGBA masks; 108 = V4; 124 = V5; any other size
// from 16 to 64 = OS/2 2.x, laid out like the first bytes of BITMAPINFOHEADER, where
// compression 3 and 4 mean Huffman 1D and RLE24 (both refused). Fields past the stored size
// read as zero.
const char* ReadHeader(const uint8_t* data, size_t size, size_t at, BmpHeader* h) {
    if (size - at < 4) return "truncated BMP header";
    const uint32_t headerSize = Le32(data + at);
    if (headerSize > size - at) return "truncated BMP header";
    if (headerSize == 12) {
        const uint8_t* p = data + at;
        h->width = Le16(p + 4);
        h->height = Le16(p + 6);
        h->bitCount = Le16(p + 10);
        h->paletteEntry = 3;
        h->paletteStart = at + 12;
        return nullptr;
    }
    const bool os2 = headerSize >= 16 && headerSize <= 64 && headerSize != 40 && headerSize != 52 &&
                     headerSize != 56;
    if (!os2 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return "unknown BMP header size";

    uint8_t p[124] = {};
    std::memcpy(p, data + at, headerSize);
    h->width = static_cast<int32_t>(Le32(p + 4));
    const int32_t height = static_cast<int32_t>(Le32(p + 8));
    h->topDown = height < 0;
    h->height = height < 0 ? -static_cast<int64_t>(height) : height;
    h->bitCount = Le16(p + 14);
    h->compression = Le32(p + 16);
    h->sizeImage = Le32(p + 20);
    h->colorsUsed = Le32(p + 32);
    h->paletteStart = at + headerSize;
    if (os2 && (h->compression == 3 || h->compression == 4))
        return "unsupported OS/2 BMP compression";

    if (h->compression == kBitfields || h->compression == kAlphaBitfields) {
        h->hasMasks = true;
        if (headerSize == 40) {  // the masks follow the header
            const size_t count = h->compression == kAlphaBitfields ? 4 : 3;
            if (size - h->paletteStart < count * 4) return "truncated BMP bit masks";
            for (size_t i = 0; i < count; ++i) h->masks[i] = Le32(data + h->paletteStart + 4 * i);
            h->paletteStart += count * 4;
        } else if (!os2) {
            for (int i = 0; i < 3; ++i) h->masks[i] = Le32(p + 40 + 4 * i);
            if (headerSize >= 56) h->masks[3] = Le32(p + 52);
        } else {
            return "unsupported OS/2 BMP compression";
        }
    } else if (h->compression == kRgb && h->bitCount == 32 && headerSize >= 108 &&
               Le32(p + 52) != 0) {
        // Writers of V4/V5 files state an alpha mask even with BI_RGB; keep that alpha.
        h->hasMasks = true;
        h->masks[0] = 0x00FF0000u;
        h->masks[1] = 0x0000FF00u;
        h->masks[2] = 0x000000FFu;
        h->masks[3] = Le32(p + 52);
    }
    return nullptr;
}

const char* CheckFormat(const BmpHeader& h) {
    if (h.width <= 0 || h.height <= 0) return "bad BMP size";
    if (const char* why =
            CheckSize(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height)))
        return why;
    switch (h.bitCount) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return "unsupported BMP bit count";
    }
    switch (h.compression) {
        case kRgb:
            return nullptr;
        case kRle8:
            return h.bitCount == 8 ? nullptr : "RLE8 needs 8 bits per pixel";
        case kRle4:
            return h.bitCount == 4 ? nullptr : "RLE4 needs 4 bits per pixel";
        case kBitfields:
        case kAlphaBitfields:
            return h.bitCount == 16 || h.bitCount == 32 ? nullptr : "bit masks need 16 or 32 bits";
        default:
            return "unsupported BMP compression";
    }
}

// Uncompressed rows, padded to 4 bytes. The last row may lack its padding.
const char* DecodeRows(const BmpHeader& h, const uint32_t* palette, const uint8_t* pix,
                       size_t avail, Image* img) {
    const uint64_t w = static_cast<uint64_t>(h.width);
    const uint64_t rowBits = w * static_cast<uint64_t>(h.bitCount);
    const uint64_t stride = (rowBits + 31) / 32 * 4;
    const uint64_t need = stride * static_cast<uint64_t>(h.height - 1) + (rowBits + 7) / 8;
    if (need > avail) return "truncated BMP pixel data";

    uint32_t defaultMasks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    if (h.bitCount == 16) {  // X1R5G5B5
        defaultMasks[0] = 0x7C00;
        defaultMasks[1] = 0x03E0;
        defaultMasks[2] = 0x001F;
    }
    const uint32_t* masks = h.hasMasks ? h.masks : defaultMasks;
    const MaskChannel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);

    const int bits = h.bitCount;
    for (int64_t y = 0; y < h.height; ++y) {
        const uint8_t* row = pix + static_cast<uint64_t>(y) * stride;
        const int64_t outY = h.topDown ? y : h.height - 1 - y;
        uint32_t* dst = img->argb.data() + static_cast<uint64_t>(outY) * w;
        for (uint64_t x = 0; x < w; ++x) {
            uint32_t px = 0;
            switch (bits) {
                case 1:
                case 2:
                case 4:
                case 8: {
                    const uint64_t bit = x * static_cast<uint64_t>(bits);
                    const int shift = 8 - bits - static_cast<int>(bit % 8);
                    dst[x] = palette[(row[bit / 8] >> shift) & ((1u << bits) - 1)];
                    continue;
                }
                case 24:
                    dst[x] = Argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                    continue;
                case 16:
                    px = Le16(row + 2 * x);
                    break;
                default:
                    px = Le32(row + 4 * x);
                    break;
            }
            dst[x] = Argb(a.Get(px, 255), r.Get(px, 0), g.Get(px, 0), b.Get(px, 0));
        }
    }
    img->hasAlpha = bits >= 16 && a.present();
    return nullptr;
}

// RLE8 / RLE4 stream, pairs of bytes:
//   n c          n > 0: run of n pixels of index c (RLE4: the two nibbles of c alternate,
//                high first)
//   0 0          end of line: next row, x = 0
//   0 1          end of bitmap
//   0 2 dx dy    delta: dx pixels right, dy rows on in file order
//   0 n data     n >= 3: n literal indices (RLE4: nibbles, high first), padded to 16 bits
// Rows run in file order (bottom-up unless the height was negative). Pixels past the row
// end are dropped; a delta past the last row ends the bitmap.
const char* DecodeRle(const BmpHeader& h, const uint32_t* palette, const uint8_t* p, size_t avail,
                      Image* img) {
    const bool four = h.compression == kRle4;
    const size_t end = h.sizeImage != 0 ? std::min<size_t>(h.sizeImage, avail) : avail;
    const int64_t w = h.width;
    int64_t x = 0, row = 0;
    auto put = [&](uint32_t index) {
        if (x < w) {
            const int64_t outY = h.topDown ? row : h.height - 1 - row;
            img->argb[static_cast<uint64_t>(outY * w + x)] = palette[index];
        }
        ++x;
    };

    size_t at = 0;
    while (row < h.height) {
        if (end - at < 2) {  // stopped without end of bitmap: fine if the last row is done
            if (row == h.height - 1 && x >= w) break;
            return "truncated RLE data";
        }
        const uint8_t n = p[at], c = p[at + 1];
        at += 2;
        if (n > 0) {
            for (int i = 0; i < n && x < w; ++i) put(four ? ((i & 1) ? (c & 15) : (c >> 4)) : c);
            continue;
        }
        if (c == 0) {
            ++row;
            x = 0;
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            if (end - at < 2) return "truncated RLE data";
            x += p[at];
            row += p[at + 1];
            at += 2;
        } else {
            const size_t bytes = four ? (c + 1u) / 2 : c;
            if (end - at < bytes) return "truncated RLE data";
            for (int i = 0; i < c && x < w; ++i)
                put(four ? ((i & 1) ? (p[at + i / 2] & 15) : (p[at + i / 2] >> 4)) : p[at + i]);
            at += std::min(end - at, (bytes + 1) & ~size_t{1});
        }
    }
    img->hasAlpha = false;
    return nullptr;
}

}  // namespace

const char* DecodeBmp(const uint8_t* data, size_t size, bool fileHeader, Image* out) {
    size_t pixelOffset = 0;
    size_t at = 0;
    if (fileHeader) {
        if (size < 14) return "truncated BMP header";
        pixelOffset = Le32(data + 10);
        at = 14;
    }
    BmpHeader h;
    if (const char* why = ReadHeader(data, size, at, &h)) return why;
    if (const char* why = CheckFormat(h)) return why;

    // Palette: clrUsed entries (0 = all 2^bits), never more than 2^bits nor more than fit
    // before the pixel data. Missing entries are opaque black.
    uint32_t palette[256];
    std::fill(palette, palette + 256, kOpaqueBlack);
    size_t paletteEnd = h.paletteStart;
    if (h.bitCount <= 8) {
        size_t count = size_t{1} << h.bitCount;
        if (h.colorsUsed != 0 && h.colorsUsed < count) count = h.colorsUsed;
        if (pixelOffset > h.paletteStart)
            count = std::min(count, (pixelOffset - h.paletteStart) / h.paletteEntry);
        if (count * h.paletteEntry > size - h.paletteStart) return "truncated BMP palette";
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + h.paletteStart + i * h.paletteEntry;
            palette[i] = Argb(255, e[2], e[1], e[0]);
        }
        paletteEnd += count * h.paletteEntry;
    }
    // The pixels start at the file header's offset; a bare DIB, or a file whose offset is 0,
    // has them right after the palette.
    if (pixelOffset == 0) pixelOffset = paletteEnd;
    if (pixelOffset < h.paletteStart) return "BMP pixel offset inside the header";
    if (pixelOffset >= size) return "truncated BMP pixel data";

    Image img;
    img.width = static_cast<int>(h.width);
    img.height = static_cast<int>(h.height);
    img.argb.assign(static_cast<size_t>(h.width * h.height), kOpaqueBlack);
    const uint8_t* pix = data + pixelOffset;
    const size_t avail = size - pixelOffset;
    const char* why = h.compression == kRle8 || h.compression == kRle4
                          ? DecodeRle(h, palette, pix, avail, &img)
                          : DecodeRows(h, palette, pix, avail, &img);
    if (why) return why;
    *out = std::move(img);
    return nullptr;
}

}  // namespace image::detail
