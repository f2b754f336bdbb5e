// R5G6B5 frames to the pixels of an X image: the layout of the image (channel masks,
// bits per pixel, byte order) comes in, rows of image bytes go out. Channels are widened
// by bit replication (r8 = r5<<3 | r5>>2, g8 = g6<<2 | g6>>4), so white stays white.
#pragma once

#include <cstdint>
#include <memory>

namespace x11 {

struct PixelLayout {
    uint32_t red_mask = 0;
    uint32_t green_mask = 0;
    uint32_t blue_mask = 0;
    int bits_per_pixel = 0;  // 8, 16, 24 (packed) or 32
    bool msb_first = false;  // the image's byte order (XImage::byte_order == MSBFirst)
};

// `value` of `from_bits` bits widened (bit replication) or narrowed (top bits) to `to_bits`.
uint32_t ExpandChannel(uint32_t value, int from_bits, int to_bits);

// The pixel value (as an integer, before byte order) of one R5G6B5 colour in `layout`.
// Expects a layout that FrameConverter::Init accepts.
uint32_t PixelFor565(uint16_t rgb565, const PixelLayout& layout);

class FrameConverter {
public:
    enum class Result { Ok, Unsupported, OutOfMemory };
    enum class Path { Unset, Copy, Table8, Table16, Table24, Table32, Xrgb8888 };

    // Unsupported for masks that are empty, not contiguous, overlap or do not fit in the
    // pixel, and for pixel sizes other than 8/16/24/32 bits.
    Result Init(const PixelLayout& layout);

    // Writes width x height pixels of `src` (pitch in pixels) into `dst` (pitch in bytes).
    void Convert(const uint16_t* src, int src_pitch, int width, int height, uint8_t* dst,
                 int dst_pitch) const;

    Path path() const { return path_; }

private:
    Path path_ = Path::Unset;
    bool avx2_ = false;  // Xrgb8888 rows with AVX2
    // 65536 entries, each the pixel of one R5G6B5 value already in the image's byte order
    // (Table8/16/32), or its bytes in memory order in the low 24 bits (Table24).
    std::unique_ptr<uint32_t[]> table32_;
    std::unique_ptr<uint16_t[]> table16_;
    std::unique_ptr<uint8_t[]> table8_;
};

}  // namespace x11
