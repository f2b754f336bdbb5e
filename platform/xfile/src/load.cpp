// Entry point: header, optional decompression, then the text or binary parser.
#include <exception>
#include <memory>

#include "container.h"
#include "parser.h"
#include "xfile/xfile.h"

namespace xfile {

const char* ErrorName(Error e) {
    switch (e) {
        case Error::Ok:
            return "Ok";
        case Error::OutOfMemory:
            return "OutOfMemory";
        case Error::BadFileType:
            return "BadFileType";
        case Error::BadFileVersion:
            return "BadFileVersion";
        case Error::BadFileFloatSize:
            return "BadFileFloatSize";
        case Error::BadFile:
            return "BadFile";
        case Error::ParseError:
            return "ParseError";
        case Error::InvalidData:
            return "InvalidData";
        case Error::NoData:
            return "NoData";
        case Error::InvalidCall:
            return "InvalidCall";
    }
    return "Unknown";
}

namespace {

Error LoadBody(const uint8_t* data, size_t size, Mesh* out, detail::Diag* diag,
               const Limits& limits) {
    using namespace detail;
    Header h;
    XF_TRY(ReadHeader(data, size, &h, diag));
    const uint8_t* body = data + kHeaderSize;
    size_t bodySize = size - kHeaderSize;
    std::unique_ptr<uint8_t[]> inflated;
    if (h.compressed) {
        XF_TRY(InflateMsZip(body, bodySize, limits.maxBytes, &inflated, &bodySize, diag));
        body = inflated.get();
    }
    if (h.encoding == Encoding::Text) {
        const char* text = reinterpret_cast<const char*>(body);
        return ParseText(text, text + bodySize, kHeaderSize, limits, diag, out);
    }
    return ParseBinary(body, body + bodySize, h.floatBytes, kHeaderSize, limits, diag, out);
}

}  // namespace

Error Load(const uint8_t* data, size_t size, Mesh* out, std::string* reason, const Limits& limits) {
    if (reason) reason->clear();
    if (!out || (!data && size > 0)) {
        if (reason) *reason = "null argument";
        return Error::InvalidCall;
    }
    *out = Mesh();
    detail::Diag diag;
    Error e;
    try {
        e = LoadBody(data, size, out, &diag, limits);
    } catch (const std::exception&) {  // bad_alloc, or length_error from a container
        e = Error::OutOfMemory;
        diag.message = "out of memory";
    }
    if (e != Error::Ok) {
        *out = Mesh();
        if (reason) *reason = diag.message.empty() ? ErrorName(e) : diag.message;
    } else {
        out->warnings = std::move(diag.warnings);
    }
    return e;
}

}  // namespace xfile
