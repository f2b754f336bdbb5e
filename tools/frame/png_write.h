// PNG and animated PNG (APNG) files of 8-bit RGBA pictures, written over zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frame {

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first, 4 bytes a pixel
    bool opaque = true;         // every alpha is 255: written as RGB
};

// The zlib stream of one picture's rows, each with the filter that suits it best
// (the usual smallest sum of absolute differences rule).
std::vector<uint8_t> CompressRows(const Picture& picture);

// A PNG of one picture from its compressed rows. false when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture, const std::vector<uint8_t>& rows);

// An APNG that plays the frames in a loop, each for delayMs milliseconds; the first
// frame is also what a reader without animation shows. All frames have one size and
// one opacity. false when the file cannot be written.
bool WriteApng(const std::string& path, const std::vector<Picture>& frames,
               const std::vector<std::vector<uint8_t>>& rows, unsigned delayMs);

}  // namespace frame
