// Token reader for the binary encoding. Every token is a 16-bit id, some with a payload
// (names, strings, integers, GUIDs, integer and float lists). Values are consumed one
// member at a time across list boundaries: writers split and merge lists freely, so a
// list is a run of values in the stream, not a member. COMMA and SEMICOLON tokens are
// skipped between items. Floats are 4 or 8 bytes per the header; every float read is
// checked finite.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common.h"

namespace xfile::detail {

enum Token : uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOParen = 12,
    kCParen = 13,
    kOBracket = 14,
    kCBracket = 15,
    kOAngle = 16,
    kCAngle = 17,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kWord = 40,
    kDword = 41,
    kFloat = 42,
    kDouble = 43,
    kChar = 44,
    kUChar = 45,
    kSWord = 46,
    kSDword = 47,
    kVoid = 48,
    kLpstr = 49,
    kUnicode = 50,
    kCString = 51,
    kArray = 52,
};

class BinaryReader {
public:
    static constexpr size_t kMinValueBytes = 4;
    static constexpr Error kTruncated = Error::BadFile;

    BinaryReader(const uint8_t* begin, const uint8_t* end, unsigned floatBytes, size_t baseOffset,
                 Diag* diag)
        : begin_(begin),
          p_(begin),
          end_(end),
          floatBytes_(floatBytes),
          base_(baseOffset),
          diag_(diag) {}

    // Positions are only taken and restored at object boundaries, outside any list.
    size_t Tell() const { return size_t(p_ - begin_); }
    void Seek(size_t pos) {
        p_ = begin_ + pos;
        left_ = 0;
    }
    size_t Remaining() const { return size_t(end_ - p_); }
    Error Fail(Error e, const char* what) { return diag_->Fail(e, what, base_ + Tell()); }

    Item Peek();
    Error ReadName(std::string_view* out);
    Error ReadObjectName(std::string_view* out);
    Error ReadString(std::string* out);
    Error ReadGuid(Guid* out);
    Error ExpectOBrace() { return Expect(kOBrace, "'{' expected"); }
    Error ExpectCBrace() { return Expect(kCBrace, "'}' expected"); }
    Error SkipBody(unsigned depthLeft);
    Error SkipTemplate();

    Error ReadUInt(uint32_t* v) {
        if (left_ == 0) XF_TRY(EnterValue(kIntegerList));
        if (inFloats_) return Fail(Error::ParseError, "float found where an integer is expected");
        if (intToken_) {
            intToken_ = false;
            std::memcpy(v, p_ - 4, 4);
            left_ = 0;
            return Error::Ok;
        }
        std::memcpy(v, p_, 4);
        p_ += 4;
        --left_;
        return Error::Ok;
    }

    Error ReadUInts(uint32_t* out, size_t n) {
        while (n > 0) {
            if (left_ == 0 || intToken_) {
                XF_TRY(ReadUInt(out));
                ++out;
                --n;
                continue;
            }
            if (inFloats_)
                return Fail(Error::ParseError, "float found where an integer is expected");
            const size_t take = n < left_ ? n : size_t(left_);
            std::memcpy(out, p_, take * 4);
            p_ += take * 4;
            left_ -= uint32_t(take);
            out += take;
            n -= take;
        }
        return Error::Ok;
    }

    Error ReadFloat(float* v) { return ReadFloats(v, 1); }

    Error ReadFloats(float* out, size_t n) {
        while (n > 0) {
            if (left_ == 0) XF_TRY(EnterValue(kFloatList));
            if (!inFloats_)
                return Fail(Error::ParseError, "integer found where a float is expected");
            const size_t take = n < left_ ? n : size_t(left_);
            if (floatBytes_ == 4) {
                std::memcpy(out, p_, take * 4);
            } else {
                for (size_t i = 0; i < take; ++i) {
                    double d;
                    std::memcpy(&d, p_ + 8 * i, 8);
                    out[i] = float(d);
                }
            }
            bool finite = true;
            for (size_t i = 0; i < take; ++i) finite &= std::isfinite(out[i]);
            if (!finite) return Fail(Error::InvalidData, "non-finite float");
            p_ += take * floatBytes_;
            left_ -= uint32_t(take);
            out += take;
            n -= take;
        }
        return Error::Ok;
    }

private:
    bool Has(size_t n) const { return size_t(end_ - p_) >= n; }
    uint16_t PeekId() const {
        uint16_t id;
        std::memcpy(&id, p_, 2);
        return id;
    }
    static uint32_t U32(const uint8_t* q) {
        uint32_t v;
        std::memcpy(&v, q, 4);
        return v;
    }
    Error EnterValue(Token wanted);
    Error SkipSeparators();
    Error SkipToken();
    void SkipWideTerminator();
    Error Expect(Token t, const char* what);

    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    unsigned floatBytes_;
    size_t base_;
    Diag* diag_;
    uint32_t left_ = 0;      // values left in the current list (or 1 for an INTEGER token)
    bool inFloats_ = false;  // the current list holds floats
    bool intToken_ = false;  // the current value is a lone INTEGER token already passed
};

}  // namespace xfile::detail
