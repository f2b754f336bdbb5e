// File header and MSZIP decompression (inflate through zlib; framing and the dictionary
// carried between blocks are ours).
#include "container.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace xfile::detail {

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

constexpr size_t kBlockMax = 32768;
constexpr size_t kBlockHeader = 6;  // two WORDs and the signature

}  // namespace

Error ReadHeader(const uint8_t* data, size_t size, Header* out, Diag* diag) {
    if (size < 4 || std::memcmp(data, "xof ", 4) != 0)
        return diag->Fail(Error::BadFileType, "not an X file (no \"xof \" magic)", 0);
    if (size < kHeaderSize) return diag->Fail(Error::BadFile, "truncated header", size);
    if (data[4] != '0' || data[5] != '3' || !IsDigit(data[6]) || !IsDigit(data[7]))
        return diag->Fail(Error::BadFileVersion, "unsupported version (major must be 03)", 4);
    const char* format = reinterpret_cast<const char*>(data + 8);
    if (std::memcmp(format, "txt ", 4) == 0) {
        *out = {Encoding::Text, false, 4};
    } else if (std::memcmp(format, "bin ", 4) == 0) {
        *out = {Encoding::Binary, false, 4};
    } else if (std::memcmp(format, "tzip", 4) == 0) {
        *out = {Encoding::Text, true, 4};
    } else if (std::memcmp(format, "bzip", 4) == 0) {
        *out = {Encoding::Binary, true, 4};
    } else {
        return diag->Fail(Error::BadFileType, "unknown encoding", 8);
    }
    if (std::memcmp(data + 12, "0032", 4) == 0) {
        out->floatBytes = 4;
    } else if (std::memcmp(data + 12, "0064", 4) == 0) {
        out->floatBytes = 8;
    } else {
        return diag->Fail(Error::BadFileFloatSize, "float size must be 0032 or 0064", 12);
    }
    return Error::Ok;
}

Error InflateMsZip(const uint8_t* data, size_t size, size_t maxBytes,
                   std::unique_ptr<uint8_t[]>* out, size_t* outSize, Diag* diag) {
    if (size < 4)
        return diag->Fail(Error::BadFile, "truncated compressed header", kHeaderSize + size);
    uint32_t total;
    std::memcpy(&total, data, 4);
    if (total < kHeaderSize)
        return diag->Fail(Error::BadFile, "declared size smaller than the header", kHeaderSize);
    const size_t bodySize = total - kHeaderSize;
    // Every block needs at least its header and two deflate bytes for at most 32 KB.
    const size_t maxBlocks = (size - 4) / (kBlockHeader + 2);
    if (bodySize > maxBlocks * kBlockMax)
        return diag->Fail(Error::BadFile, "declared size larger than the blocks can hold",
                          kHeaderSize);
    if (bodySize > maxBytes)
        return diag->Fail(Error::OutOfMemory, "declared size above the limit", kHeaderSize);

    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[bodySize == 0 ? 1 : bodySize]);
    if (!body)
        return diag->Fail(Error::OutOfMemory, "out of memory for the decompressed body",
                          kHeaderSize);

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return diag->Fail(Error::OutOfMemory, "inflate initialisation failed", kHeaderSize);
    struct Closer {
        z_stream* z;
        ~Closer() { inflateEnd(z); }
    } closer{&zs};

    size_t pos = 4, produced = 0;
    while (produced < bodySize) {
        const size_t at = kHeaderSize + pos;
        if (size - pos < kBlockHeader)
            return diag->Fail(Error::BadFile, "truncated block header", at);
        uint16_t usize, csize;
        std::memcpy(&usize, data + pos, 2);
        std::memcpy(&csize, data + pos + 2, 2);
        if (data[pos + 4] != 'C' || data[pos + 5] != 'K')
            return diag->Fail(Error::BadFile, "block signature 'CK' missing", at);
        if (usize == 0 || usize > kBlockMax || usize > bodySize - produced)
            return diag->Fail(Error::BadFile, "bad block size", at);
        if (csize < 2 || size_t(csize) - 2 > size - pos - kBlockHeader)
            return diag->Fail(Error::BadFile, "block longer than the file", at);

        if (inflateReset(&zs) != Z_OK)
            return diag->Fail(Error::BadFile, "inflate reset failed", at);
        if (produced > 0) {
            const size_t dict = produced < kBlockMax ? produced : kBlockMax;
            if (inflateSetDictionary(&zs, body.get() + produced - dict, uInt(dict)) != Z_OK)
                return diag->Fail(Error::BadFile, "inflate dictionary rejected", at);
        }
        zs.next_in = const_cast<Bytef*>(data + pos + kBlockHeader);
        zs.avail_in = uInt(csize - 2);
        zs.next_out = body.get() + produced;
        zs.avail_out = usize;
        const int rc = inflate(&zs, Z_FINISH);
        if (rc != Z_STREAM_END || zs.avail_out != 0)
            return diag->Fail(Error::BadFile, "damaged compressed block", at);
        produced += usize;
        pos += 4 + size_t(csize);
    }
    *out = std::move(body);
    *outSize = bodySize;
    return Error::Ok;
}

}  // namespace xfile::detail
