// Image decoders for texture files: BMP/DIB, DDS and PNM/PFM of our own, JPEG through libjpeg,
// and PNG, TGA, GIF, PSD and HDR through stb_image. Bytes in, 0xAARRGGBB texels out, top row
// first. Input is hostile: bad data gives false with a short reason, never a crash. Also the
// resampler that fits a decoded image to another size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

constexpr int kMaxDimension = 16384;                // largest width or height accepted
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;  // largest width * height (256 MiB of texels)

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, top row first, width * height entries
    bool hasAlpha = false;       // the file carried an alpha channel; if false every alpha is 0xFF
};

// Decodes a whole file held in memory; the format is told from its contents, never from a
// name. Returns true and fills *out on success. On failure returns false, leaves *out empty
// and, when reason is non-null, writes a short reason. Never throws; does not keep `data`.
//
// Choices made where files are unusual (each pinned by a test):
//  - BMP: palette indices past the palette and pixels an RLE stream never writes are opaque
//    black; RLE runs crossing the row end are cut there; 32-bit BI_RGB has no alpha unless a
//    V4/V5 header gives an alpha mask. hasAlpha = an alpha mask is in effect.
//  - DDS: only the top level is decoded, but the file must hold every level it declares.
//    Cube maps give their first stored face, volume textures their first slice. DXT1..5 are
//    hasAlpha = true; DXT2/DXT4 colours stay premultiplied. The DX10 header is refused.
//    DXT colours: R5G6B5 endpoints widened by bit replication, then per 8-bit channel
//    (2*c0 + c1 + 1) / 3 and (c0 + 2*c1 + 1) / 3, or (c0 + c1 + 1) / 2 in 3-colour mode.
//    BMP and DDS bit-mask fields widen the same way (replication, or the top 8 bits).
//  - TGA: the descriptor's origin bits place the pixels: bit 5 set = first row on top,
//    bit 4 set = rows run right to left.
//  - PNG/TGA/PSD: hasAlpha = the file has an alpha channel or transparent texels; GIF:
//    transparent texels. HDR/PFM: linear values clamped to [0, 1], no tone mapping.
bool Decode(const uint8_t* data, size_t size, Image* out, std::string* reason = nullptr);

// Resamples src to width x height with a separable tent (triangle) filter. Along each axis,
// destination texel j is centred on source coordinate c = (j + 0.5) * srcLen / dstLen - 0.5
// and source texel i weighs max(0, 1 - |i - c| / r), r = max(1, srcLen / dstLen), the
// weights normalised to sum 1: enlarging is linear interpolation between the two nearest
// texels, reducing averages under a tent one destination texel wide on each side. Texels
// past an edge are those of the opposite edge (wrap). The four channels are filtered alike
// and apart (colour is not premultiplied by alpha), in float, rounded to nearest. An axis
// that keeps its length is copied exactly. hasAlpha is kept. Returns false, with *out
// empty, for an empty or inconsistent src, a size out of range, or no memory.
bool Resize(const Image& src, int width, int height, Image* out);

}  // namespace image
