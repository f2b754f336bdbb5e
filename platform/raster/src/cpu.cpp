// The vector unit the pipeline uses, decided once per process: AVX2 where the CPU has
// it, unless TURNTABLE_NO_AVX2=1 forces the SSE2 paths (tests run both on one machine).
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace raster {

bool UseAvx2() {
    static const bool use = [] {
        const char* off = std::getenv("TURNTABLE_NO_AVX2");
        if (off && std::strcmp(off, "0") != 0 && off[0] != '\0') return false;
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return use;
}

}  // namespace raster
