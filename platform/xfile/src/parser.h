// Data-object parser: walks the objects of a text or binary body and feeds every Mesh
// (top level or inside Frames) to the builder. One grammar for both encodings, written
// against the token readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"
#include "xfile/xfile.h"

namespace xfile::detail {

// base is the offset of the body in the (decompressed) file, for messages.
Error ParseText(const char* begin, const char* end, size_t base, const Limits& limits, Diag* diag,
                Mesh* out);
Error ParseBinary(const uint8_t* begin, const uint8_t* end, unsigned floatBytes, size_t base,
                  const Limits& limits, Diag* diag, Mesh* out);

}  // namespace xfile::detail
