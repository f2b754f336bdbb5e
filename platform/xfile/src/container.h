// The 16-byte file header and the MSZIP framing of the compressed encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common.h"

namespace xfile::detail {

enum class Encoding : uint8_t { Text, Binary };

struct Header {
    Encoding encoding;
    bool compressed;
    unsigned floatBytes;  // 4 or 8
};

constexpr size_t kHeaderSize = 16;

// "xof " major(2 digits, "03") minor(2 digits) format("txt " "bin " "tzip" "bzip")
// float size ("0032" "0064").
Error ReadHeader(const uint8_t* data, size_t size, Header* out, Diag* diag);

// Body of a compressed file: data points after the header. Layout:
//   DWORD total size of the decompressed file, the 16 header bytes included
//   blocks until the body is complete:
//     WORD uncompressed size (<= 32768), WORD compressed size (counts the signature),
//     'C' 'K', raw deflate data
// Each block is one deflate stream whose back-references may reach into the previous
// 32 KB of output, so that output is the stream's preset dictionary.
Error InflateMsZip(const uint8_t* data, size_t size, size_t maxBytes,
                   std::unique_ptr<uint8_t[]>* out, size_t* outSize, Diag* diag);

}  // namespace xfile::detail
