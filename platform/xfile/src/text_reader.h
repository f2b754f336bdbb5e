// Token reader for the text encoding: one pass over the body, no copies. Separators
// (`,` `;`), whitespace, NULs and comments (`//`, `#` to end of line) are skipped
// between items, so the parser sees a stream of names, numbers, strings, GUIDs and
// braces. Numbers are read straight into their member type (DWORD or float).
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common.h"

namespace xfile::detail {

// Character classes: bit 0 = skipped between items, bit 1 = ends a name or number.
constexpr std::array<uint8_t, 256> MakeTextClasses() {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\r', '\n', '\f', '\v', ',', ';', '\0'}) t[c] = 3;
    for (unsigned char c : {'{', '}', '[', ']', '(', ')', '<', '>', '"', '#', '/'}) t[c] = 2;
    return t;
}

class TextReader {
public:
    // Lower bound of input bytes per value, for checking counts against what is left.
    static constexpr size_t kMinValueBytes = 1;
    // Code for data that stops before a count says it should.
    static constexpr Error kTruncated = Error::ParseError;

    TextReader(const char* begin, const char* end, size_t baseOffset, Diag* diag)
        : begin_(begin), p_(begin), end_(end), base_(baseOffset), diag_(diag) {}

    size_t Tell() const { return size_t(p_ - begin_); }
    void Seek(size_t pos) { p_ = begin_ + pos; }
    size_t Remaining() const { return size_t(end_ - p_); }
    Error Fail(Error e, const char* what) { return diag_->Fail(e, what, base_ + Tell()); }

    Item Peek();
    Error ReadName(std::string_view* out);
    // The name after a template name, or empty when `{` follows directly. Any run of
    // non-delimiter characters is a name here (exporters write `-`, `.`, leading digits).
    Error ReadObjectName(std::string_view* out);
    Error ReadString(std::string* out);
    Error ReadGuid(Guid* out);
    Error ExpectOBrace() { return Expect('{', "'{' expected"); }
    Error ExpectCBrace() { return Expect('}', "'}' expected"); }
    // After an object's `{`: skips to its matching `}` and consumes it. depthLeft is how
    // many more nesting levels are allowed (1: no nested braces).
    Error SkipBody(unsigned depthLeft);
    // `template Name { <GUID> members [restrictions] }`; members are not interpreted.
    Error SkipTemplate();

    Error ReadUInt(uint32_t* v) {
        SkipSpace();
        const char* s = p_;
        uint64_t x = 0;
        while (p_ < end_ && unsigned(*p_ - '0') < 10u) {
            x = x * 10 + unsigned(*p_ - '0');
            if (x > 0xFFFFFFFFu) return Fail(Error::ParseError, "integer too large");
            ++p_;
        }
        if (p_ == s) return Fail(Error::ParseError, "integer expected");
        if (p_ < end_ && !IsDelimiter(*p_)) return Fail(Error::ParseError, "malformed integer");
        *v = uint32_t(x);
        return Error::Ok;
    }

    // number := ['+'|'-'] (digits ['.' digits*] | '.' digits) [('e'|'E') ['+'|'-'] digits]
    // Integers are taken where floats are expected. Values that do not fit a float and
    // the non-finite spellings some runtimes print (`1.#QNAN0`, `inf`) are rejected.
    Error ReadFloat(float* v) {
        SkipSpace();
        const char* s = p_;
        if (s < end_ && *s == '+') ++s;
        const char* digits = (s < end_ && *s == '-') ? s + 1 : s;
        if (digits >= end_ || !(unsigned(*digits - '0') < 10u || *digits == '.'))
            return Fail(Error::ParseError, "number expected");
        if (FastFloat(s, v)) return Error::Ok;
        float f;
        auto r = std::from_chars(s, end_, f, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) return OutOfRangeFloat(s, v);
        if (r.ec != std::errc()) return Fail(Error::ParseError, "malformed number");
        p_ = r.ptr;
        if (p_ < end_ && !IsDelimiter(*p_)) return Fail(Error::ParseError, "malformed number");
        if (p_ < end_ && *p_ == '#') return Fail(Error::ParseError, "non-finite number");
        *v = f;
        return Error::Ok;
    }

    Error ReadUInts(uint32_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) XF_TRY(ReadUInt(out + i));
        return Error::Ok;
    }

    Error ReadFloats(float* out, size_t n) {
        for (size_t i = 0; i < n; ++i) XF_TRY(ReadFloat(out + i));
        return Error::Ok;
    }

private:
    // The common spellings (at most 15 significant digits, at most 22 after the point,
    // no exponent) without from_chars: the digits as an exact integer divided by an
    // exact power of ten is the correctly rounded double; rounding that to float is
    // correct unless the double sits exactly halfway between two floats, which is left
    // to from_chars. s is past any '+'.
    bool FastFloat(const char* s, float* v) {
        static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* q = s;
        const bool negative = *q == '-';
        if (negative) ++q;
        uint64_t m = 0;
        int significant = 0, fraction = 0;
        const char* digitsStart = q;
        while (q < end_ && unsigned(*q - '0') < 10u) {
            m = m * 10 + unsigned(*q - '0');
            significant += m != 0;
            ++q;
            if (significant > 15) return false;
        }
        const bool intDigits = q != digitsStart;
        bool fracDigits = false;
        if (q < end_ && *q == '.') {
            ++q;
            while (q < end_ && unsigned(*q - '0') < 10u) {
                m = m * 10 + unsigned(*q - '0');
                significant += m != 0;
                ++fraction;
                ++q;
                fracDigits = true;
                if (significant > 15 || fraction > 22) return false;
            }
        }
        if (!intDigits && !fracDigits) return false;
        if (q < end_ && (*q == 'e' || *q == 'E' || !IsDelimiter(*q) || *q == '#')) return false;
        const double d = double(m) / kPow10[fraction];
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        if ((bits & 0x1FFFFFFFu) == 0x10000000u) return false;
        const float f = float(d);
        *v = negative ? -f : f;
        p_ = q;
        return true;
    }

    static constexpr std::array<uint8_t, 256> kClass = MakeTextClasses();
    static bool IsSkip(char c) { return kClass[uint8_t(c)] & 1; }
    static bool IsDelimiter(char c) { return kClass[uint8_t(c)] & 2; }

    void SkipSpace() {
        while (p_ < end_) {
            const char c = *p_;
            if (IsSkip(c)) {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                SkipLine();
            } else {
                break;
            }
        }
    }
    void SkipLine() {
        while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
    }
    size_t NameLength() const;
    Error Expect(char c, const char* what);
    Error OutOfRangeFloat(const char* s, float* v);

    const char* begin_;
    const char* p_;
    const char* end_;
    size_t base_;
    Diag* diag_;
};

}  // namespace xfile::detail
