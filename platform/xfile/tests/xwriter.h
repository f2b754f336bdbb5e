// Test helpers: build X files in memory (headers, binary token streams, MSZIP framing)
// and load them from a buffer sized exactly to the file, so ASan sees over-reads.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "xfile/xfile.h"

namespace xfile {
// Lets test failures print codes by name.
inline std::ostream& operator<<(std::ostream& o, Error e) { return o << ErrorName(e); }
}  // namespace xfile

namespace xtest {

inline std::string Header(const char* format, const char* floatSize = "0032",
                          const char* version = "0303") {
    return std::string("xof ") + version + format + floatSize;
}

// Binary token stream writer.
class Bin {
public:
    explicit Bin(unsigned floatBytes = 4) : floatBytes_(floatBytes) {}
    Bin& Tok(uint16_t id) { return Put(&id, 2); }
    Bin& Name(std::string_view s) { return Tok(1).U32(uint32_t(s.size())).Put(s.data(), s.size()); }
    Bin& Str(std::string_view s, uint16_t terminator = 20) {
        return Tok(2).U32(uint32_t(s.size())).Put(s.data(), s.size()).Tok(terminator);
    }
    Bin& Int(uint32_t v) { return Tok(3).U32(v); }
    Bin& Ints(const std::vector<uint32_t>& v) {
        Tok(6).U32(uint32_t(v.size()));
        for (uint32_t x : v) U32(x);
        return *this;
    }
    Bin& Floats(const std::vector<double>& v) {
        Tok(7).U32(uint32_t(v.size()));
        for (double d : v) {
            if (floatBytes_ == 8) {
                Put(&d, 8);
            } else {
                const float f = float(d);
                Put(&f, 4);
            }
        }
        return *this;
    }
    Bin& Guid(const uint8_t bytes[16]) { return Tok(5).Put(bytes, 16); }
    Bin& Open() { return Tok(10); }
    Bin& Close() { return Tok(11); }
    Bin& U32(uint32_t v) { return Put(&v, 4); }
    Bin& Put(const void* p, size_t n) {
        out_.append(static_cast<const char*>(p), n);
        return *this;
    }
    const std::string& str() const { return out_; }

private:
    unsigned floatBytes_;
    std::string out_;
};

// MSZIP: the header (its format field should say tzip/bzip), the total size, then
// blocks of at most blockSize bytes, each a raw deflate stream primed with the
// previous 32 KB of output.
inline std::string MsZip(std::string_view header, std::string_view body, size_t blockSize = 32768) {
    std::string out(header);
    const uint32_t total = uint32_t(header.size() + body.size());
    out.append(reinterpret_cast<const char*>(&total), 4);
    for (size_t at = 0; at < body.size(); at += blockSize) {
        const size_t n = std::min(blockSize, body.size() - at);
        z_stream zs{};
        deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (at > 0) {
            const size_t dict = std::min<size_t>(at, 32768);
            deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(body.data() + at - dict),
                                 uInt(dict));
        }
        std::vector<uint8_t> buf(deflateBound(&zs, uLong(n)) + 16);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
        zs.avail_in = uInt(n);
        zs.next_out = buf.data();
        zs.avail_out = uInt(buf.size());
        deflate(&zs, Z_FINISH);
        const size_t c = buf.size() - zs.avail_out;
        deflateEnd(&zs);
        const uint16_t usize = uint16_t(n), csize = uint16_t(c + 2);
        out.append(reinterpret_cast<const char*>(&usize), 2);
        out.append(reinterpret_cast<const char*>(&csize), 2);
        out += "CK";
        out.append(reinterpret_cast<const char*>(buf.data()), c);
    }
    return out;
}

inline xfile::Error Load(std::string_view file, xfile::Mesh* mesh, std::string* reason = nullptr,
                         const xfile::Limits& limits = xfile::Limits()) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size() ? file.size() : 1]);
    std::memcpy(copy.get(), file.data(), file.size());
    return xfile::Load(copy.get(), file.size(), mesh, reason, limits);
}

}  // namespace xtest
