// The failure lines of the D3DX loaders, and the reasons a file could not be read.
#include "report.h"

#include <windows.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace d3dx9 {

void ReportLoadFailure(const char* name, const std::string& reason) {
    OutputDebugStringA((std::string(name ? name : "") + ": " + reason + "\n").c_str());
}

std::string ReadFailureReason(const char* name, bool homeSpelling, ReadResult result,
                              size_t maxBytes) {
    switch (result) {
        case ReadResult::Ok:
            return "read";
        case ReadResult::TooLarge:
            return "larger than " + std::to_string(maxBytes >> 20) + " MB";
        case ReadResult::Failed:
            return "read error";
        case ReadResult::NotFound:
            break;
    }
    if (!name || !*name) return "no file name";
    std::string path = homeSpelling ? ResolveHomeSpelling(name) : std::string(name);
    if (path.empty()) path = name;  // no spelling leads to a file: say what the name is
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "no such file";
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return "not a file";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::fclose(f);
        return "cannot be opened";
    }
    std::string reason = std::strerror(errno);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] + 32);
    return reason;
}

}  // namespace d3dx9
