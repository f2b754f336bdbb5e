// libFuzzer entry for the image decoders: any bytes must decode or fail cleanly, and what
// decodes must be a consistent image. Small images are also resampled to the power-of-two
// size a texture gives them, which must keep an image without alpha opaque.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image::Image img;
    std::string why;
    if (image::Decode(data, size, &img, &why)) {
        if (img.width <= 0 || img.height <= 0 || img.width > image::kMaxDimension ||
            img.height > image::kMaxDimension ||
            img.argb.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height))
            __builtin_trap();
        if (!img.hasAlpha)
            for (uint32_t t : img.argb)
                if ((t >> 24) != 0xFF) __builtin_trap();
        if (img.argb.size() <= 4096) {
            int w = 1, h = 1;
            while (w < img.width) w *= 2;
            while (h < img.height) h *= 2;
            image::Image resized;
            if (!image::Resize(img, w, h, &resized) || resized.width != w || resized.height != h ||
                resized.hasAlpha != img.hasAlpha)
                __builtin_trap();
            if (!img.hasAlpha)
                for (uint32_t t : resized.argb)
                    if ((t >> 24) != 0xFF) __builtin_trap();
        }
    } else if (!img.argb.empty() || img.width != 0 || why.empty()) {
        __builtin_trap();
    }
    return 0;
}
