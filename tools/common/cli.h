// What the command-line tools share: reading an input file without blocking on a FIFO
// or choking on a folder, and parsing numbers from arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The project's version for --version, from the build's generated header when there is one.
#if __has_include("turntable_version.h")
#include "turntable_version.h"
#define TT_TOOLS_VERSION TURNTABLE_VERSION
#else
#define TT_TOOLS_VERSION "(version unknown)"
#endif

namespace tools {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole regular file `path` (at most maxBytes). A folder, a FIFO, a device or
// a file that cannot be opened is refused without blocking: Missing when it does not
// exist, Failed otherwise, with the reason in *why ("is a folder", strerror's text).
ReadStatus ReadInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                         std::string* why);

// The entry of folder `dir` that is `name` in any ASCII case: the exact spelling when it
// exists, else the first match in byte order. Empty when there is none.
std::string FindNoCase(const std::string& dir, const std::string& name);

// The last component of a path written on any system: after the last '/' or '\'.
std::string LastComponent(const std::string& name);

// Where a texture name leads from the model's folder `dir` as the platform reads it:
// '\' as '/', each component in any case (from the root for a name starting with '/').
// Empty when no file is there.
std::string ResolveHomeSpelling(const std::string& dir, const std::string& name);

// A decimal number without sign, at most max, from the whole of s.
bool ParseUnsigned(const char* s, unsigned long long max, unsigned long long* out);

// A decimal number, possibly signed and fractional, finite, from the whole of s.
bool ParseDouble(const char* s, double* out);

}  // namespace tools
