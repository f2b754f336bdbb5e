// libFuzzer entry for the image decoders: any bytes must decode or fail cleanly, and what
// decodes must be a consistent image.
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
    } else if (!img.argb.empty() || img.width != 0 || why.empty()) {
        __builtin_trap();
    }
    return 0;
}
