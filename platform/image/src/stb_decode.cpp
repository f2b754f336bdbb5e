// Adapter over stb_image for PNG, GIF (first frame), PSD, HDR and TGA: bytes in,
// 0xAARRGGBB texels out. The size is read and capped before stb allocates anything; a TGA
// is checked for length first, as stb leaves the rows of a short raw file unwritten, and a
// PNG's chunks must fit in the file, as stb grows its buffer to a chunk's stated length.
// stb honours a TGA's top-origin bit (descriptor bit 5) but not its right-to-left bit
// (bit 4); rows of such a file are mirrored here.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include <stb/stb_image.h>

#include "internal.h"

namespace image::detail {
namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* magic) {
    const size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// stb tries TGA last, for data no other reader claimed. Every other format stb reads has a
// second byte that is not a valid colour-map type (0 or 1), so this test cannot mistake one.
//
// TGA header (18 bytes): id length, colour-map type, image type (1/2/3 raw, 9/10/11 RLE),
// first map index (u16), map length (u16), map entry bits, x, y origin (u16 each),
// width (u16), height (u16), bits per pixel, descriptor. Then id, colour map, pixels. A raw
// image needs width * height pixels of bytes; an RLE packet carries at most 128 pixels.
const char* CheckTgaLength(const uint8_t* data, size_t size) {
    if (size < 18 || data[1] > 1) return nullptr;
    const uint8_t type = data[2];
    const bool rle = type == 9 || type == 10 || type == 11;
    if (!rle && type != 1 && type != 2 && type != 3) return nullptr;
    const uint64_t mapBytes = data[1] ? uint64_t{Le16(data + 5)} * ((data[7] + 7u) / 8) : 0;
    const uint64_t start = 18 + uint64_t{data[0]} + mapBytes;
    const uint64_t pixels = uint64_t{Le16(data + 12)} * Le16(data + 14);
    const uint64_t pixelBytes = (data[16] + 7u) / 8;
    const uint64_t need = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (start > size || need > size - start) return "truncated TGA data";
    return nullptr;
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// PNG: 8-byte signature, then chunks of length (u32 big-endian), type (4), data, CRC (4),
// up to IEND. A chunk that claims more bytes than the file has left is cut off.
const char* CheckPngChunks(const uint8_t* data, size_t size) {
    if (!StartsWith(data, size, "\x89PNG\r\n\x1a\n")) return nullptr;
    size_t at = 8;
    while (size - at >= 12) {
        const uint64_t length = Be32(data + at);
        if (length > size - at - 12) return "truncated PNG chunk";
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return nullptr;
        at += 12 + static_cast<size_t>(length);
    }
    return "truncated PNG data";
}

// stb's last failure, which can be missing or empty.
const char* StbReason(const char* fallback) {
    const char* r = stbi_failure_reason();
    return r != nullptr && r[0] != 0 ? r : fallback;
}

bool IsGif(const uint8_t* data, size_t size) {
    return StartsWith(data, size, "GIF87a") || StartsWith(data, size, "GIF89a");
}

// The other formats stb is left to read (PNG, GIF, PSD, HDR) start with a signature; a TGA
// has none. HDR is told apart by stb itself.
bool IsTga(const uint8_t* data, size_t size) {
    return size >= 18 && !StartsWith(data, size, "\x89PNG") && !IsGif(data, size) &&
           !StartsWith(data, size, "8BPS");
}

void MirrorRows(Image* img) {
    const size_t w = static_cast<size_t>(img->width);
    for (size_t at = 0; at < img->argb.size(); at += w)
        std::reverse(img->argb.begin() + static_cast<std::ptrdiff_t>(at),
                     img->argb.begin() + static_cast<std::ptrdiff_t>(at + w));
}

}  // namespace

const char* DecodeWithStb(const uint8_t* data, size_t size, Image* out) {
    if (size > INT_MAX) return "file too large";
    const int len = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return "unknown image format";
    if (w <= 0 || h <= 0) return "zero width or height";
    if (const char* why = CheckSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return why;
    if (const char* why = CheckTgaLength(data, size)) return why;
    if (const char* why = CheckPngChunks(data, size)) return why;

    Image img;
    int lw = 0, lh = 0, lcomp = 0;
    const bool hdr = stbi_is_hdr_from_memory(data, len) != 0;
    if (hdr) {
        float* f = stbi_loadf_from_memory(data, len, &lw, &lh, &lcomp, 3);
        if (!f) return StbReason("bad HDR data");
        struct Free {
            float* p;
            ~Free() { stbi_image_free(p); }
        } guard{f};
        if (lw != w || lh != h) return "inconsistent HDR size";
        auto to8 = [](float v) -> uint32_t {
            if (!(v > 0.0f)) return 0;
            if (v >= 1.0f) return 255;
            return static_cast<uint32_t>(v * 255.0f + 0.5f);
        };
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        img.argb.resize(count);
        for (size_t i = 0; i < count; ++i)
            img.argb[i] = Argb(255, to8(f[3 * i]), to8(f[3 * i + 1]), to8(f[3 * i + 2]));
        img.hasAlpha = false;
    } else {
        stbi_uc* p = stbi_load_from_memory(data, len, &lw, &lh, &lcomp, 4);
        if (!p) return StbReason("bad image data");
        struct Free {
            stbi_uc* p;
            ~Free() { stbi_image_free(p); }
        } guard{p};
        if (lw != w || lh != h) return "inconsistent image size";
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        img.argb.resize(count);
        bool transparent = false;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* t = p + 4 * i;
            img.argb[i] = Argb(t[3], t[0], t[1], t[2]);
            transparent = transparent || t[3] != 255;
        }
        // stb reports 4 channels for every GIF; paletted PNGs with tRNS and RGB PNGs with a
        // colour key show only in the texels.
        img.hasAlpha = transparent || (!IsGif(data, size) && (lcomp == 2 || lcomp == 4));
    }
    img.width = w;
    img.height = h;
    if (!hdr && IsTga(data, size) && (data[17] & 0x10)) MirrorRows(&img);
    *out = std::move(img);
    return nullptr;
}

}  // namespace image::detail
