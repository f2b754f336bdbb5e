// Reading the files D3DX is asked to open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx9 {

enum class ReadResult { Ok, NotFound, TooLarge, Failed };

// Reads the whole file `name` (at most maxBytes). With `homeSpelling`, a name that does
// not exist as given is retried with '\' read as '/' and each path component matched
// without regard to ASCII case, as files named on a case-insensitive system expect.
ReadResult ReadWholeFile(const char* name, bool homeSpelling, size_t maxBytes,
                         std::vector<uint8_t>* bytes);

// The name as it exists on disk under the rules above, or empty when none does.
std::string ResolveHomeSpelling(const std::string& name);

}  // namespace d3dx9
