// Frame conversion: a 64K-entry table from every R5G6B5 value to the finished pixel, so
// the per-pixel work is one load and one store; a plain copy when the image is 565 in
// host byte order already; and for the usual true-colour image (32-bit xRGB in host
// order) the widening done in registers, sixteen pixels at a time where the CPU has
// AVX2, which leaves the table and its cache misses out of every frame.
#include "convert.h"

#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace x11 {
namespace {

struct Channel {
    int shift = 0;
    int bits = 0;
};

bool ChannelOf(uint32_t mask, int bits_per_pixel, Channel* out) {
    if (mask == 0) return false;
    const int shift = std::countr_zero(mask);
    const uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) return false;  // holes in the mask
    const int bits = std::popcount(run);
    if (shift + bits > bits_per_pixel) return false;
    *out = {shift, bits};
    return true;
}

uint32_t Pixel(uint16_t c, const Channel& r, const Channel& g, const Channel& b) {
    return ExpandChannel((c >> 11) & 0x1F, 5, r.bits) << r.shift |
           ExpandChannel((c >> 5) & 0x3F, 6, g.bits) << g.shift |
           ExpandChannel(c & 0x1F, 5, b.bits) << b.shift;
}

// The image's memory bytes of a `bytes`-byte pixel `v`, first byte in the low 8 bits.
uint32_t MemoryBytes(uint32_t v, int bytes, bool msb_first) {
    uint32_t out = 0;
    for (int i = 0; i < bytes; ++i) {
        const int from = msb_first ? bytes - 1 - i : i;
        out |= ((v >> (8 * from)) & 0xFF) << (8 * i);
    }
    return out;
}

// The integer that, stored in host order, puts MemoryBytes(...) into memory.
uint32_t HostWord(uint32_t memory_bytes, int bytes) {
    if constexpr (std::endian::native == std::endian::little) return memory_bytes;
    uint32_t out = 0;
    for (int i = 0; i < bytes; ++i)
        out |= ((memory_bytes >> (8 * i)) & 0xFF) << (8 * (bytes - 1 - i));
    return out;
}

bool Layouts(const PixelLayout& layout, Channel* r, Channel* g, Channel* b) {
    const int bpp = layout.bits_per_pixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (!ChannelOf(layout.red_mask, bpp, r) || !ChannelOf(layout.green_mask, bpp, g) ||
        !ChannelOf(layout.blue_mask, bpp, b))
        return false;
    return (layout.red_mask & layout.green_mask) == 0 &&
           (layout.red_mask & layout.blue_mask) == 0 && (layout.green_mask & layout.blue_mask) == 0;
}

uint32_t Xrgb(uint16_t c) {
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

void RowXrgbScalar(const uint16_t* s, uint32_t* d, int width) {
    for (int x = 0; x < width; ++x) d[x] = Xrgb(s[x]);
}

#if defined(__x86_64__)
// Sixteen pixels in 16-bit lanes. Bit replication is a multiplication: with a channel in
// the top bits of a lane, the high half of its product with 0x108 (five bits) or 0x2080
// (six bits) is v << 3 | v >> 2, or v << 2 | v >> 4. The lanes of green-blue and red
// interleave into the pixels; the quads are ordered first so that the interleave, which
// works within 128-bit halves, leaves them in order.
__attribute__((target("avx2"))) inline void Xrgb16Avx2(const uint16_t* s, uint32_t* d) {
    const __m256i c =
        _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), 0xD8);
    const __m256i five = _mm256_set1_epi16(0x108), six = _mm256_set1_epi16(0x2080);
    const __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(c, _mm256_set1_epi16(-2048)), five);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(c, _mm256_set1_epi16(0x07E0)), six);
    const __m256i b = _mm256_mulhi_epu16(_mm256_slli_epi16(c, 11), five);
    const __m256i gb = _mm256_or_si256(_mm256_slli_epi16(g, 8), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_unpacklo_epi16(gb, r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8), _mm256_unpackhi_epi16(gb, r));
}

// A row of 16 pixels or more ends with a block that overlaps the one before, rather
// than a tail of single pixels.
__attribute__((target("avx2"))) void RowXrgbAvx2(const uint16_t* s, uint32_t* d, int width) {
    if (width < 16) {
        RowXrgbScalar(s, d, width);
        return;
    }
    for (int x = 0; x + 16 <= width; x += 16) Xrgb16Avx2(s + x, d + x);
    if (width % 16 != 0) Xrgb16Avx2(s + width - 16, d + width - 16);
}

bool HaveAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool HaveAvx2() { return false; }
#endif

}  // namespace

uint32_t ExpandChannel(uint32_t value, int from_bits, int to_bits) {
    if (to_bits <= 0 || from_bits <= 0) return 0;
    if (to_bits <= from_bits) return value >> (from_bits - to_bits);
    // Repeat the pattern until it fills to_bits, then drop the excess low bits.
    uint64_t acc = 0;
    int filled = 0;
    while (filled < to_bits) {
        acc = acc << from_bits | value;
        filled += from_bits;
    }
    return static_cast<uint32_t>(acc >> (filled - to_bits));
}

uint32_t PixelFor565(uint16_t rgb565, const PixelLayout& layout) {
    Channel r, g, b;
    if (!Layouts(layout, &r, &g, &b)) return 0;
    return Pixel(rgb565, r, g, b);
}

FrameConverter::Result FrameConverter::Init(const PixelLayout& layout) {
    path_ = Path::Unset;
    table32_.reset();
    table16_.reset();
    table8_.reset();
    Channel r, g, b;
    if (!Layouts(layout, &r, &g, &b)) return Result::Unsupported;

    const bool host_msb = std::endian::native == std::endian::big;
    if (layout.bits_per_pixel == 16 && layout.red_mask == 0xF800 && layout.green_mask == 0x07E0 &&
        layout.blue_mask == 0x001F && layout.msb_first == host_msb) {
        path_ = Path::Copy;
        return Result::Ok;
    }
    if (layout.bits_per_pixel == 32 && layout.red_mask == 0xFF0000 && layout.green_mask == 0xFF00 &&
        layout.blue_mask == 0xFF && layout.msb_first == host_msb &&
        std::endian::native == std::endian::little) {
        path_ = Path::Xrgb8888;
        avx2_ = HaveAvx2();
        return Result::Ok;
    }
    constexpr size_t kEntries = 65536;
    switch (layout.bits_per_pixel) {
        case 8:
            table8_.reset(new (std::nothrow) uint8_t[kEntries]);
            if (!table8_) return Result::OutOfMemory;
            for (size_t c = 0; c < kEntries; ++c)
                table8_[c] = static_cast<uint8_t>(Pixel(static_cast<uint16_t>(c), r, g, b));
            path_ = Path::Table8;
            break;
        case 16:
            table16_.reset(new (std::nothrow) uint16_t[kEntries]);
            if (!table16_) return Result::OutOfMemory;
            for (size_t c = 0; c < kEntries; ++c)
                table16_[c] = static_cast<uint16_t>(HostWord(
                    MemoryBytes(Pixel(static_cast<uint16_t>(c), r, g, b), 2, layout.msb_first), 2));
            path_ = Path::Table16;
            break;
        case 24:
        case 32: {
            const int bytes = layout.bits_per_pixel / 8;
            table32_.reset(new (std::nothrow) uint32_t[kEntries]);
            if (!table32_) return Result::OutOfMemory;
            for (size_t c = 0; c < kEntries; ++c) {
                const uint32_t bytes_in_memory =
                    MemoryBytes(Pixel(static_cast<uint16_t>(c), r, g, b), bytes, layout.msb_first);
                table32_[c] = bytes == 4 ? HostWord(bytes_in_memory, 4) : bytes_in_memory;
            }
            path_ = bytes == 4 ? Path::Table32 : Path::Table24;
            break;
        }
        default:
            return Result::Unsupported;
    }
    return Result::Ok;
}

void FrameConverter::Convert(const uint16_t* src, int src_pitch, int width, int height,
                             uint8_t* dst, int dst_pitch) const {
    for (int y = 0; y < height; ++y) {
        const uint16_t* s = src + static_cast<ptrdiff_t>(y) * src_pitch;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_pitch;
        switch (path_) {
            case Path::Copy:
                std::memcpy(d, s, static_cast<size_t>(width) * 2);
                break;
            case Path::Table8:
                for (int x = 0; x < width; ++x) d[x] = table8_[s[x]];
                break;
            case Path::Table16: {
                uint16_t* d16 = reinterpret_cast<uint16_t*>(d);
                for (int x = 0; x < width; ++x) d16[x] = table16_[s[x]];
                break;
            }
            case Path::Table24:
                for (int x = 0; x < width; ++x) {
                    const uint32_t v = table32_[s[x]];
                    d[3 * x] = static_cast<uint8_t>(v);
                    d[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                    d[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                }
                break;
            case Path::Table32: {
                uint32_t* d32 = reinterpret_cast<uint32_t*>(d);
                for (int x = 0; x < width; ++x) d32[x] = table32_[s[x]];
                break;
            }
            case Path::Xrgb8888: {
                uint32_t* d32 = reinterpret_cast<uint32_t*>(d);
#if defined(__x86_64__)
                if (avx2_) {
                    RowXrgbAvx2(s, d32, width);
                    break;
                }
#endif
                RowXrgbScalar(s, d32, width);
                break;
            }
            case Path::Unset:
                return;
        }
    }
}

}  // namespace x11
