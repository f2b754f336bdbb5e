// OutputDebugStringA: the platform's debug output is standard error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
    static const bool off = [] {
        const char* v = std::getenv("TURNTABLE_DEBUG_OUTPUT");
        return v && std::strcmp(v, "0") == 0;
    }();
    if (off || !text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
