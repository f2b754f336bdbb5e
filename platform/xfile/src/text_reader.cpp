// Text token reader: the parts off the hot value path.
#include "text_reader.h"

namespace xfile::detail {

namespace {

// Returns -1 for a non-hex character, which ReadGuid also uses for end of input, so one negative
// test covers both.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A name runs to the next delimiter; a lone '/' belongs to the name, "//" starts a comment.
size_t TextReader::NameLength() const {
    // Stops without moving p_. For `a/b//c` the first slash is kept and the second ends the scan,
    // giving 3; a slash that is the last byte of the input also counts as part of the name.
    const char* q = p_;
    while (q < end_) {
        if (IsDelimiter(*q) && !(*q == '/' && !(q + 1 < end_ && q[1] == '/'))) break;
        ++q;
    }
    return size_t(q - p_);
}

// Skips separators and comments but leaves p_ on the item's first character, so the matching Read
// call starts there. The result is a guess from the leading characters: a bare `-` is reported as
// Number and only fails when it is read.
Item TextReader::Peek() {
    SkipSpace();
    if (p_ == end_) return Item::End;
    const char c = *p_;
    switch (c) {
        case '{':
            return Item::OBrace;
        case '}':
            return Item::CBrace;
        case '"':
            return Item::String;
        case '<':
            return Item::Guid;
        case '[':
        case ']':
        case '(':
        case ')':
        case '>':
        case '/':
            return Item::Other;
        case '-':
        case '+':
            return Item::Number;
        case '.':
            return (p_ + 1 < end_ && unsigned(p_[1] - '0') < 10u) ? Item::Number : Item::Other;
        default:
            break;
    }
    if (unsigned(c - '0') < 10u) return Item::Number;
    // The length test keeps longer names such as `templates` out and guarantees that the loop's
    // eight reads stay inside the input.
    if ((c == 't' || c == 'T') && NameLength() == 8) {
        static const char kWord[] = "template";
        bool same = true;
        // Setting bit 0x20 folds ASCII upper case to lower, so the keyword matches in any case.
        for (int i = 0; i < 8; ++i) same = same && (p_[i] | 0x20) == kWord[i];
        if (same) return Item::Template;
    }
    return Item::Name;
}

Error TextReader::ReadName(std::string_view* out) {
    SkipSpace();
    const size_t n = NameLength();
    if (n == 0) return Fail(Error::ParseError, "name expected");
    *out = std::string_view(p_, n);
    p_ += n;
    return Error::Ok;
}

Error TextReader::ReadObjectName(std::string_view* out) {
    SkipSpace();
    *out = {};
    // The brace is left in place for a later ExpectOBrace.
    if (p_ < end_ && *p_ == '{') return Error::Ok;
    return ReadName(out);
}

Error TextReader::ReadString(std::string* out) {
    SkipSpace();
    if (p_ == end_ || *p_ != '"') return Fail(Error::ParseError, "string expected");
    const char* s = p_ + 1;
    // There are no escapes: the next quote ends the string, and line breaks or `//` before it are
    // part of the text.
    const void* q = std::memchr(s, '"', size_t(end_ - s));
    if (!q) return Fail(Error::ParseError, "unterminated string");
    const char* e = static_cast<const char*>(q);
    out->assign(s, e);
    p_ = e + 1;
    return Error::Ok;
}

// guid := '<' hex{8} '-' hex{4} '-' hex{4} '-' hex{4} '-' hex{12} '>'
// Stored as the binary encoding lays it out: Data1..3 little-endian, Data4 in order.
Error TextReader::ReadGuid(Guid* out) {
    SkipSpace();
    if (p_ == end_ || *p_ != '<') return Fail(Error::ParseError, "GUID expected");
    ++p_;
    // Space is accepted just inside the angle brackets, but not between the digits and dashes.
    SkipSpace();
    static const int kGroups[5] = {8, 4, 4, 4, 12};
    uint8_t hex[32];
    int n = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (p_ == end_ || *p_ != '-') return Fail(Error::ParseError, "malformed GUID");
            ++p_;
        }
        for (int i = 0; i < kGroups[g]; ++i) {
            const int h = p_ < end_ ? HexValue(*p_) : -1;
            if (h < 0) return Fail(Error::ParseError, "malformed GUID");
            hex[n++] = uint8_t(h);
            ++p_;
        }
    }
    SkipSpace();
    if (p_ == end_ || *p_ != '>') return Fail(Error::ParseError, "'>' expected after GUID");
    ++p_;
    auto byteAt = [&](int i) { return uint8_t(hex[2 * i] << 4 | hex[2 * i + 1]); };
    // Text order is Data1 (4 bytes big-endian digits), Data2, Data3, then Data4 bytes.
    static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // Digits `01234567` in the first group are stored as 67 45 23 01, while the last two groups
    // keep their text order.
    for (int i = 0; i < 16; ++i) out->bytes[i] = byteAt(kOrder[i]);
    return Error::Ok;
}

Error TextReader::Expect(char c, const char* what) {
    SkipSpace();
    if (p_ == end_ || *p_ != c) return Fail(Error::ParseError, what);
    ++p_;
    return Error::Ok;
}

Error TextReader::SkipBody(unsigned depthLeft) {
    // The caller has already consumed the opening brace, so depth starts at 1. With depthLeft 1,
    // the first nested brace raises it to 2 and fails.
    unsigned depth = 1;
    while (p_ < end_) {
        const char c = *p_++;
        switch (c) {
            case '{':
                if (++depth > depthLeft)
                    return Fail(Error::ParseError, "objects nested too deeply");
                break;
            case '}':
                if (--depth == 0) return Error::Ok;
                break;
            // Strings and comments are stepped over whole, so braces inside them do not change the
            // depth.
            case '"': {
                const void* q = std::memchr(p_, '"', size_t(end_ - p_));
                if (!q) return Fail(Error::ParseError, "unterminated string");
                p_ = static_cast<const char*>(q) + 1;
                break;
            }
            case '#':
                SkipLine();
                break;
            case '/':
                if (p_ < end_ && *p_ == '/') SkipLine();
                break;
            default:
                break;
        }
    }
    return Fail(Error::ParseError, "unexpected end of file inside an object");
}

Error TextReader::SkipTemplate() {
    SkipSpace();
    // Call this only after Peek has returned Template, since the advance is not checked here.
    p_ += 8;  // the keyword, checked by Peek
    std::string_view name;
    XF_TRY(ReadName(&name));
    XF_TRY(ExpectOBrace());
    if (Peek() == Item::Guid) {
        Guid g;
        XF_TRY(ReadGuid(&g));
    }
    return SkipBody(1);
}

// from_chars reports both overflow and underflow as out of range: underflow becomes
// zero (the nearest float), overflow is an error.
Error TextReader::OutOfRangeFloat(const char* s, float* v) {
    // ReadFloat comes here when the text does not fit a float. Parsing as double separates the
    // cases: 1e-50 narrows to zero, while 1e50 becomes infinite and is rejected below.
    double d;
    auto r = std::from_chars(s, end_, d, std::chars_format::general);
    // Beyond double range too, d is not set, so the exponent's sign decides: 1e-400 becomes zero,
    // 1e400 is an error. r.ptr still marks the end of the number, which bounds the scan.
    if (r.ec == std::errc::result_out_of_range) {
        bool negExponent = false;
        for (const char* q = s; q + 1 < r.ptr; ++q)
            if ((*q == 'e' || *q == 'E') && q[1] == '-') negExponent = true;
        if (!negExponent) return Fail(Error::ParseError, "number out of range");
        d = 0.0;
    } else if (r.ec != std::errc()) {
        return Fail(Error::ParseError, "malformed number");
    }
    const float f = float(d);
    if (!std::isfinite(f)) return Fail(Error::ParseError, "number out of range");
    // p_ moves only once the value is accepted, so the range errors above report the offset where
    // the number starts.
    p_ = r.ptr;
    if (p_ < end_ && !IsDelimiter(*p_)) return Fail(Error::ParseError, "malformed number");
    *v = f;
    return Error::Ok;
}

}  // namespace xfile::detail
