// Netpbm and PFM decoder: P1..P6 and PF / Pf files in; 0xAARRGGBB texels, top row first, out.
//   P1 / P4  bitmap, ASCII / packed bits (rows padded to a byte), 1 = black
//   P2 / P5  grey, ASCII / binary;  P3 / P6  RGB, ASCII / binary
//   binary samples are 1 byte for maxval < 256, else 2 bytes big-endian; a sample v becomes
//   8 bits as round(v * 255 / maxval); samples above maxval are refused
//   PF / Pf  RGB / grey 32-bit floats, rows bottom-up, little-endian when the scale is
//   negative; values are clamped to [0, 1] (NaN gives 0), rounded to 8 bits
#include <charconv>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace image::detail {
namespace {

class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    // Header grammar: tokens separated by whitespace, where '#' starts a comment running to
    // the end of the line. Token = run of non-space bytes (max 63 here).
    bool Token(char* buf, size_t cap) {
        SkipSpace();
        size_t n = 0;
        while (p_ < end_ && !IsSpace(*p_) && *p_ != '#') {
            if (n + 1 >= cap) return false;
            buf[n++] = static_cast<char>(*p_++);
        }
        buf[n] = 0;
        return n > 0;
    }
    bool Unsigned(uint32_t* v) {
        char buf[64];
        if (!Token(buf, sizeof buf)) return false;
        const auto [ptr, ec] = std::from_chars(buf, buf + std::strlen(buf), *v);
        return ec == std::errc() && *ptr == 0;
    }
    // The single whitespace byte that ends the header of a binary file.
    bool EndHeader() {
        if (p_ >= end_ || !IsSpace(*p_)) return false;
        ++p_;
        return true;
    }
    // ASCII P1 samples are single digits that need no separator.
    bool Digit(uint32_t* v) {
        SkipSpace();
        if (p_ >= end_ || (*p_ != '0' && *p_ != '1')) return false;
        *v = static_cast<uint32_t>(*p_++ - '0');
        return true;
    }
    const uint8_t* here() const { return p_; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }

private:
    static bool IsSpace(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (p_ < end_) {
            if (IsSpace(*p_)) {
                ++p_;
            } else if (*p_ == '#') {
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
            } else {
                break;
            }
        }
    }
    const uint8_t* p_;
    const uint8_t* end_;
};

uint32_t Scale(uint32_t v, uint32_t maxval) {
    return static_cast<uint32_t>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

uint32_t FloatTo8(float f) {
    if (!(f > 0.0f)) return 0;  // also NaN
    if (f >= 1.0f) return 255;
    return static_cast<uint32_t>(std::lround(f * 255.0f));
}

const char* DecodePfm(const uint8_t* data, size_t size, Image* out) {
    const bool color = data[1] == 'F';
    Cursor c(data + 2, size - 2);
    uint32_t w = 0, h = 0;
    char scaleText[64];
    if (!c.Unsigned(&w) || !c.Unsigned(&h) || !c.Token(scaleText, sizeof scaleText))
        return "bad PFM header";
    double scale = 0;
    const auto [ptr, ec] = std::from_chars(scaleText, scaleText + std::strlen(scaleText), scale);
    if (ec != std::errc() || *ptr != 0 || !std::isfinite(scale) || scale == 0)
        return "bad PFM scale";
    if (!c.EndHeader()) return "bad PFM header";
    if (const char* why = CheckSize(w, h)) return why;
    const uint64_t channels = color ? 3 : 1;
    if (uint64_t{w} * h * channels * 4 > c.left()) return "truncated PFM data";

    const bool little = scale < 0;
    Image img;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    img.argb.resize(static_cast<size_t>(w) * h);
    const uint8_t* p = c.here();
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t* dst = img.argb.data() + static_cast<size_t>(h - 1 - y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v[3];
            for (uint64_t k = 0; k < channels; ++k, p += 4) {
                const uint32_t bits = little ? Le32(p)
                                             : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                                   (uint32_t{p[2]} << 8) | p[3];
                v[k] = FloatTo8(std::bit_cast<float>(bits));
            }
            dst[x] = color ? Argb(255, v[0], v[1], v[2]) : Argb(255, v[0], v[0], v[0]);
        }
    }
    *out = std::move(img);
    return nullptr;
}

}  // namespace

const char* DecodePnm(const uint8_t* data, size_t size, Image* out) {
    if (size < 3) return "truncated PNM header";
    if (data[1] == 'F' || data[1] == 'f') return DecodePfm(data, size, out);
    const int kind = data[1] - '0';  // 1..6
    if (kind < 1 || kind > 6) return "unknown PNM type";
    const bool bitmap = kind == 1 || kind == 4;
    const bool ascii = kind <= 3;
    const uint32_t channels = kind == 3 || kind == 6 ? 3 : 1;

    Cursor c(data + 2, size - 2);
    uint32_t w = 0, h = 0, maxval = 1;
    if (!c.Unsigned(&w) || !c.Unsigned(&h)) return "bad PNM header";
    if (!bitmap && (!c.Unsigned(&maxval) || maxval == 0 || maxval > 65535)) return "bad PNM maxval";
    if (!ascii && !c.EndHeader()) return "bad PNM header";
    if (const char* why = CheckSize(w, h)) return why;

    const uint64_t samples = uint64_t{w} * h * channels;
    const uint64_t sampleBytes = maxval > 255 ? 2 : 1;
    if (!ascii) {
        const uint64_t need = kind == 4 ? (uint64_t{w} + 7) / 8 * h : samples * sampleBytes;
        if (need > c.left()) return "truncated PNM data";
    } else if ((kind == 1 ? samples : 2 * samples - 1) > c.left()) {
        return "truncated PNM data";  // an ASCII sample is a digit at least, P2/P3 need spaces
    }

    Image img;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    img.argb.resize(static_cast<size_t>(w) * h);
    const uint8_t* p = c.here();
    size_t pixel = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x, ++pixel) {
            uint32_t v[3] = {};
            for (uint32_t k = 0; k < channels; ++k) {
                if (kind == 1) {
                    if (!c.Digit(&v[k])) return "bad PNM sample";
                } else if (ascii) {
                    if (!c.Unsigned(&v[k])) return "bad PNM sample";
                } else if (kind == 4) {
                    v[k] = (p[static_cast<size_t>(y) * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
                } else {
                    v[k] = sampleBytes == 2 ? (uint32_t{p[0]} << 8) | p[1] : p[0];
                    p += sampleBytes;
                }
                if (v[k] > maxval) return "PNM sample above maxval";
                v[k] = bitmap ? (v[k] ? 0 : 255) : Scale(v[k], maxval);
            }
            img.argb[pixel] =
                channels == 3 ? Argb(255, v[0], v[1], v[2]) : Argb(255, v[0], v[0], v[0]);
        }
    }
    *out = std::move(img);
    return nullptr;
}

}  // namespace image::detail
