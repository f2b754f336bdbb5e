// The line D3DX writes on standard error when a file it was asked to load fails, as a
// platform's debug output would: the name as given and the reason the reader found.
#pragma once

#include <string>

#include "files.h"

namespace d3dx9 {

// Writes "name: reason\n" to the debug output (OutputDebugStringA: standard error).
void ReportLoadFailure(const char* name, const std::string& reason);

// Why ReadWholeFile gave `result` for `name` ("no such file", "permission denied", "not
// a file", "larger than 1024 MB" ...), looked up again from the file system.
std::string ReadFailureReason(const char* name, bool homeSpelling, ReadResult result,
                              size_t maxBytes);

}  // namespace d3dx9
