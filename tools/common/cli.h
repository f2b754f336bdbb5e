// What the command-line tools share: reading an input file without blocking on a FIFO
// or choking on a folder, and parsing numbers from arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole regular file `path` (at most maxBytes). A folder, a FIFO, a device or
// a file that cannot be opened is refused without blocking: Missing when it does not
// exist, Failed otherwise, with the reason in *why ("is a folder", strerror's text).
ReadStatus ReadInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                         std::string* why);

// A decimal number without sign, at most max, from the whole of s.
bool ParseUnsigned(const char* s, unsigned long long max, unsigned long long* out);

// A decimal number, possibly signed and fractional, finite, from the whole of s.
bool ParseDouble(const char* s, double* out);

}  // namespace tools
