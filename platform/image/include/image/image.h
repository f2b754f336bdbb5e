// Image decoders for texture files: BMP, PNG, JPEG, TGA, DDS, PPM/PGM and the other
// formats of the external decoder. Input is hostile: bad data gives false, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

constexpr int kMaxDimension = 16384;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, top row first, width * height entries
    bool hasAlpha = false;       // the file carried an alpha channel
};

// Decodes a whole file held in memory; the format is told from its contents.
// On failure returns false, leaves *out empty and writes a short reason.
bool Decode(const uint8_t* data, size_t size, Image* out, std::string* reason = nullptr);

}  // namespace image
