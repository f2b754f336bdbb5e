// Pieces shared by the decoders: little-endian reads, bit-mask channels, size caps, and the
// per-format entry points Decode() dispatches to. Every entry point returns nullptr on
// success or a static reason string, and writes *out only on success.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace image::detail {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Fuzzing builds lower the pixel cap so that inputs declaring huge images stay fast.
#ifdef TT_IMAGE_FUZZ_MAX_PIXELS
constexpr uint64_t kPixelCap = TT_IMAGE_FUZZ_MAX_PIXELS;
#else
constexpr uint64_t kPixelCap = kMaxPixels;
#endif

// Width and height against kMaxDimension and kMaxPixels; nullptr when they are fine.
inline const char* CheckSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return "zero width or height";
    if (width > kMaxDimension || height > kMaxDimension) return "image too large";
    if (width * height > kPixelCap) return "image too large";
    return nullptr;
}

// One colour channel given by a bit mask (BMP bitfields, DDS pixel formats). The field value
// v = (pixel & mask) >> shift has `bits` = bit_width(mask >> shift) bits. Up to 8 bits it
// widens to 8 by bit replication (5 bits: (v << 3) | (v >> 2); 1 bit: 0 or 255), wider fields
// keep their top 8 bits. A zero mask yields `absent`.
class MaskChannel {
public:
    explicit MaskChannel(uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        bits_ = std::bit_width(mask >> shift_);
        if (bits_ <= 8) {
            for (uint32_t v = 0; v < (1u << bits_); ++v) {
                uint32_t wide = 0;
                for (int at = 8 - bits_; at > -bits_; at -= bits_)
                    wide |= at >= 0 ? v << at : v >> -at;
                lut_[v] = static_cast<uint8_t>(wide);
            }
        }
    }
    uint32_t Get(uint32_t pixel, uint32_t absent) const {
        if (mask_ == 0) return absent;
        const uint32_t v = (pixel & mask_) >> shift_;
        return bits_ <= 8 ? lut_[v] : v >> (bits_ - 8);
    }
    bool present() const { return mask_ != 0; }

private:
    uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
    uint8_t lut_[256] = {};
};

const char* DecodeBmp(const uint8_t* data, size_t size, bool fileHeader, Image* out);
const char* DecodeDds(const uint8_t* data, size_t size, Image* out);
const char* DecodePnm(const uint8_t* data, size_t size, Image* out);
bool IsJpeg(const uint8_t* data, size_t size);
const char* DecodeJpeg(const uint8_t* data, size_t size, Image* out);
const char* DecodeWithStb(const uint8_t* data, size_t size, Image* out);

}  // namespace image::detail
