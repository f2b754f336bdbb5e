// Pieces shared by the two token readers and the parser: the item kinds the parser
// branches on, GUIDs, and the first-failure record that becomes the reason string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xfile/xfile.h"

namespace xfile::detail {

// What comes next in the stream, after separators and comments are skipped.
enum class Item : uint8_t {
    End,       // input exhausted
    Name,      // identifier: template name, object name or keyword
    Template,  // the `template` keyword
    Number,    // integer or float value (binary: a value of a list or an INTEGER token)
    String,    // quoted string (binary: STRING token)
    Guid,      // <8-4-4-4-12> (binary: GUID token)
    OBrace,
    CBrace,
    Other,  // any other punctuation or token
};

struct Guid {
    uint8_t bytes[16];  // Data1 (LE dword), Data2, Data3 (LE words), Data4
    bool operator==(const Guid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};

struct GuidHash {
    size_t operator()(const Guid& g) const {
        uint64_t a, b;
        std::memcpy(&a, g.bytes, 8);
        std::memcpy(&b, g.bytes + 8, 8);
        return size_t(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// First failure wins: later errors while unwinding do not overwrite it. Warnings are
// what was tolerated, in file order.
struct Diag {
    Error code = Error::Ok;
    std::string message;
    std::vector<std::string> warnings;

    void Warn(const char* what, size_t offset) {
        warnings.push_back(std::string(what) + " (at byte " + std::to_string(offset) + ")");
    }

    Error Fail(Error e, const char* what, size_t offset) {
        if (code == Error::Ok) {
            code = e;
            message = std::string(what) + " (at byte " + std::to_string(offset) + ")";
        }
        return e;
    }
};

#define XF_TRY(expr)                                   \
    do {                                               \
        ::xfile::Error xf_e_ = (expr);                 \
        if (xf_e_ != ::xfile::Error::Ok) return xf_e_; \
    } while (0)

}  // namespace xfile::detail
