// Decode(): tells the format from the first bytes and hands the file to its decoder.
//   "BM"                         BMP file          (bmp.cpp)
//   LE u32 12, 16..64, 108, 124  bare DIB (bmp.cpp); a TGA starting so has image type 0
//   "DDS "                       DDS               (dds.cpp)
//   "P1".."P6", "PF", "Pf"       Netpbm, PFM       (pnm.cpp)
//   FF+ D8                       JPEG              (jpeg.cpp, libjpeg)
//   anything else                stb_image: PNG, GIF, PSD, HDR, then TGA (stb_decode.cpp)
// Softimage PIC, which stb would also read, is refused: it is no texture format of ours.
#include <cstring>
#include <new>

#include "internal.h"

namespace image {
namespace {

bool IsDibHeaderSize(uint32_t n) { return n == 12 || (n >= 16 && n <= 64) || n == 108 || n == 124; }

const char* Dispatch(const uint8_t* data, size_t size, Image* out) {
    if (size == 0) return "empty file";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return detail::DecodeBmp(data, size, true, out);
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return detail::DecodeDds(data, size, out);
    if (size >= 4 && IsDibHeaderSize(detail::Le32(data)))
        return detail::DecodeBmp(data, size, false, out);
    if (size >= 2 && data[0] == 'P' &&
        ((data[1] >= '1' && data[1] <= '6') || data[1] == 'F' || data[1] == 'f'))
        return detail::DecodePnm(data, size, out);
    if (detail::IsJpeg(data, size)) return detail::DecodeJpeg(data, size, out);
    if (size >= 4 && std::memcmp(data, "S\x80\xF6\x34", 4) == 0) return "unsupported image format";
    return detail::DecodeWithStb(data, size, out);
}

}  // namespace

bool Decode(const uint8_t* data, size_t size, Image* out, std::string* reason) {
    const char* why = nullptr;
    if (out == nullptr) {
        why = "no output image";
    } else {
        *out = Image{};
        if (data == nullptr && size != 0) {
            why = "no input data";
        } else {
            try {
                why = Dispatch(data, size, out);
            } catch (const std::bad_alloc&) {
                why = "out of memory";
            }
        }
    }
    if (why != nullptr) {
        if (out != nullptr) *out = Image{};
        if (reason != nullptr) {
            try {
                *reason = why;
            } catch (const std::bad_alloc&) {
                reason->clear();
            }
        }
        return false;
    }
    if (reason != nullptr) reason->clear();
    return true;
}

}  // namespace image
