// JPEG through libjpeg(-turbo): bytes in, 0xAARRGGBB texels out. JPEG goes here rather than to
// stb_image, whose 2.27 JPEG reader indexes outside its Huffman tables on corrupt data.
// Baseline and progressive; grey, YCbCr and (Adobe, inverted) CMYK/YCCK. A file that ends
// before its last scan fails; other libjpeg warnings are ignored.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "internal.h"

namespace image::detail {
namespace {

struct ErrorState {
    jpeg_error_mgr mgr;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

thread_local char gMessage[JMSG_LENGTH_MAX];

[[noreturn]] void OnError(j_common_ptr cinfo) {
    (*cinfo->err->format_message)(cinfo, gMessage);
    std::longjmp(reinterpret_cast<ErrorState*>(cinfo->err)->jump, 1);
}

// Warnings (level -1): only the end of data in the middle of the picture is fatal, so a cut
// file cannot make us decode a large image made of filler.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

constexpr long kMaxDecoderMemory = 1L << 30;  // libjpeg's own buffers (progressive coefficients)

// Everything that must survive a longjmp lives in *img, *cinfo or is set before setjmp.
const char* Run(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size, Image* img) {
    if (setjmp(reinterpret_cast<ErrorState*>(cinfo->err)->jump)) return gMessage;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    if (const char* why = CheckSize(cinfo->image_width, cinfo->image_height)) return why;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;  // BGRA bytes = 0xAARRGGBB words
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height ||
        cinfo->output_components != 4)
        return "unexpected JPEG output";
    img->width = static_cast<int>(cinfo->output_width);
    img->height = static_cast<int>(cinfo->output_height);
    try {
        img->argb.resize(static_cast<size_t>(img->width) * static_cast<size_t>(img->height));
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t* row = img->argb.data() + static_cast<size_t>(cinfo->output_scanline) *
                                               static_cast<size_t>(img->width);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_decompress(cinfo);
    if (cmyk) {
        // Adobe writes CMYK inverted: each byte is 255 - ink, so colour = byte * K / 255.
        for (uint32_t& t : img->argb) {
            const uint32_t c = t & 255, m = (t >> 8) & 255, y = (t >> 16) & 255, k = t >> 24;
            t = Argb(255, (c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
        }
    }
    return nullptr;
}

}  // namespace

// SOI after any fill bytes: everything stb_image would also take for a JPEG.
bool IsJpeg(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size && data[at] == 0xFF) ++at;
    return at > 0 && at < size && data[at] == 0xD8;
}

const char* DecodeJpeg(const uint8_t* data, size_t size, Image* out) {
    jpeg_decompress_struct cinfo{};
    ErrorState err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnError;
    err.mgr.emit_message = OnMessage;
    Image img;
    const char* why = Run(&cinfo, data, size, &img);
    jpeg_destroy_decompress(&cinfo);
    if (why) return why;
    img.hasAlpha = false;
    *out = std::move(img);
    return nullptr;
}

}  // namespace image::detail
