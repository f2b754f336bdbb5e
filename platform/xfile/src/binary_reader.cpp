// Binary token reader: token framing, payload checks and skipping.
#include "binary_reader.h"

namespace xfile::detail {

// Skips COMMA / SEMICOLON tokens. A single stray byte at the very end counts as the end.
Error BinaryReader::SkipSeparators() {
    while (Has(2)) {
        const uint16_t id = PeekId();
        if (id != kComma && id != kSemicolon) break;
        p_ += 2;
    }
    return Error::Ok;
}

// Classifies the next item without consuming it; only separators and empty lists are stepped over,
// so repeated calls give the same answer.
Item BinaryReader::Peek() {
    // Inside a list p_ points at payload, and reading a token id there would take value bytes for
    // a token.
    if (left_ > 0) return Item::Number;
    for (;;) {
        SkipSeparators();
        if (!Has(2)) return Item::End;
        switch (PeekId()) {
            case kName:
                return Item::Name;
            case kString:
                return Item::String;
            case kGuid:
                return Item::Guid;
            case kInteger:
                return Item::Number;
            case kIntegerList:
            case kFloatList:
                // Empty lists carry nothing: step over them.
                if (Has(6) && U32(p_ + 2) == 0) {
                    // Six bytes are the 2-byte id and the 4-byte count.
                    p_ += 6;
                    continue;
                }
                return Item::Number;
            case kOBrace:
                return Item::OBrace;
            case kCBrace:
                return Item::CBrace;
            case kTemplate:
                return Item::Template;
            default:
                return Item::Other;
        }
    }
}

// Starts the next run of values: an INTEGER token or a non-empty list.
Error BinaryReader::EnterValue(Token wanted) {
    for (;;) {
        SkipSeparators();
        if (!Has(2)) return Fail(Error::BadFile, "file ends where a value is expected");
        const uint16_t id = PeekId();
        if (id == kInteger) {
            if (!Has(6)) return Fail(Error::BadFile, "truncated integer");
            // The payload is passed at once, which is why ReadUInt fetches a lone integer from p_
            // - 4.
            p_ += 6;
            left_ = 1;
            inFloats_ = false;
            intToken_ = true;
            return Error::Ok;
        }
        if (id != kIntegerList && id != kFloatList) {
            return Fail(Error::ParseError,
                        wanted == kFloatList ? "float expected" : "integer expected");
        }
        if (!Has(6)) return Fail(Error::BadFile, "truncated list");
        const uint32_t count = U32(p_ + 2);
        const size_t elem = id == kFloatList ? floatBytes_ : 4;
        p_ += 6;
        // p_ is already past the list header, so Remaining() is payload only. Dividing avoids an
        // overflowing product: with 20 bytes left and 8-byte floats, 20 / 8 = 2, and a count of 3
        // fails. ReadUInts and ReadFloats copy without a bounds check because of this test.
        if (count > Remaining() / elem) return Fail(Error::BadFile, "list longer than the file");
        if (count == 0) continue;
        left_ = count;
        inFloats_ = id == kFloatList;
        intToken_ = false;
        return Error::Ok;
    }
}

Error BinaryReader::Expect(Token t, const char* what) {
    // Unread list values mean that the wanted token cannot be next.
    if (left_ > 0) return Fail(Error::ParseError, what);
    SkipSeparators();
    if (!Has(2) || PeekId() != t) return Fail(Error::ParseError, what);
    p_ += 2;
    return Error::Ok;
}

// The view handed out points into the input buffer and is valid only as long as that buffer is.
Error BinaryReader::ReadName(std::string_view* out) {
    if (Peek() != Item::Name) return Fail(Error::ParseError, "name expected");
    if (!Has(6)) return Fail(Error::BadFile, "truncated name");
    const uint32_t n = U32(p_ + 2);
    // Has(6) above keeps this subtraction from wrapping below zero.
    if (n > Remaining() - 6) return Fail(Error::BadFile, "name longer than the file");
    if (n == 0) return Fail(Error::ParseError, "empty name");
    *out = std::string_view(reinterpret_cast<const char*>(p_ + 6), n);
    p_ += 6 + n;
    return Error::Ok;
}

// A missing name is no error here: the result is Ok with an empty view.
Error BinaryReader::ReadObjectName(std::string_view* out) {
    *out = {};
    if (Peek() != Item::Name) return Error::Ok;
    return ReadName(out);
}

// STRING: length, bytes, then a COMMA or SEMICOLON terminator, skipped as a separator.
Error BinaryReader::ReadString(std::string* out) {
    if (Peek() != Item::String) return Fail(Error::ParseError, "string expected");
    if (!Has(6)) return Fail(Error::BadFile, "truncated string");
    const uint32_t n = U32(p_ + 2);
    if (n > Remaining() - 6) return Fail(Error::BadFile, "string longer than the file");
    const char* s = reinterpret_cast<const char*>(p_ + 6);
    // Some writers count a terminating NUL in the length.
    size_t len = n;
    while (len > 0 && s[len - 1] == '\0') --len;
    out->assign(s, len);
    // The step uses the stored length n, not the trimmed len: "ab" plus one NUL has n = 3 and
    // yields two characters, but all three bytes must be passed.
    p_ += 6 + n;
    // This takes only the 4-byte form; a 2-byte terminator stays in place for the next
    // SkipSeparators.
    SkipWideTerminator();
    return Error::Ok;
}

Error BinaryReader::ReadGuid(Guid* out) {
    if (Peek() != Item::Guid) return Fail(Error::ParseError, "GUID expected");
    if (!Has(18)) return Fail(Error::BadFile, "truncated GUID");
    std::memcpy(out->bytes, p_ + 2, 16);
    p_ += 18;
    return Error::Ok;
}

// Steps over one token and its payload.
Error BinaryReader::SkipToken() {
    if (!Has(2)) return Fail(Error::BadFile, "truncated token");
    const uint16_t id = PeekId();
    size_t size = 2;
    switch (id) {
        case kName:
        case kString:
        case kIntegerList:
        case kFloatList: {
            if (!Has(6)) return Fail(Error::BadFile, "truncated token");
            // Widened to 64 bits so that n * elem below cannot wrap.
            const uint64_t n = U32(p_ + 2);
            const uint64_t elem = id == kIntegerList ? 4 : id == kFloatList ? floatBytes_ : 1;
            if (n > (Remaining() - 6) / elem)
                return Fail(Error::BadFile, "token longer than the file");
            size = size_t(6 + n * elem);
            break;
        }
        case kInteger:
            size = 6;
            break;
        case kGuid:
            size = 18;
            break;
        // These tokens are a bare id without payload.
        case kOBrace:
        case kCBrace:
        case kOParen:
        case kCParen:
        case kOBracket:
        case kCBracket:
        case kOAngle:
        case kCAngle:
        case kDot:
        case kComma:
        case kSemicolon:
        case kTemplate:
        case kWord:
        case kDword:
        case kFloat:
        case kDouble:
        case kChar:
        case kUChar:
        case kSWord:
        case kSDword:
        case kVoid:
        case kLpstr:
        case kUnicode:
        case kCString:
        case kArray:
            break;
        // The length of an unknown token is not known, so the reader could not find the next one.
        default:
            return Fail(Error::ParseError, "unknown binary token");
    }
    // For INTEGER and GUID this is the only length check.
    if (!Has(size)) return Fail(Error::BadFile, "truncated token");
    p_ += size;
    if (id == kString) SkipWideTerminator();
    return Error::Ok;
}

// A string's terminator is normally a 2-byte COMMA or SEMICOLON token; a writer that
// made it a DWORD leaves a zero WORD after it, which is no token at all: take both.
void BinaryReader::SkipWideTerminator() {
    // In little-endian bytes, 14 00 00 00 is SEMICOLON (20) followed by a zero WORD. Left behind,
    // that zero would reach SkipToken as an unknown id.
    if (Has(4) && (PeekId() == kComma || PeekId() == kSemicolon) && p_[2] == 0 && p_[3] == 0)
        p_ += 4;
}

// Expects the opening brace to be consumed already, hence depth starts at 1; the matching closing
// brace is consumed too.
Error BinaryReader::SkipBody(unsigned depthLeft) {
    if (left_ > 0) return Fail(Error::ParseError, "object inside a list");
    unsigned depth = 1;
    while (Has(2)) {
        const uint16_t id = PeekId();
        // The increment runs only for an opening brace. With depthLeft = 1 the first nested brace
        // already fails.
        if (id == kOBrace && ++depth > depthLeft)
            return Fail(Error::ParseError, "objects nested too deeply");
        if (id == kCBrace && --depth == 0) {
            p_ += 2;
            return Error::Ok;
        }
        XF_TRY(SkipToken());
    }
    return Fail(Error::BadFile, "file ends inside an object");
}

// TEMPLATE NAME OBRACE GUID members CBRACE; members are not interpreted.
Error BinaryReader::SkipTemplate() {
    // Steps over the TEMPLATE id without checking it, so the caller must have seen Item::Template
    // from Peek.
    p_ += 2;
    std::string_view name;
    XF_TRY(ReadName(&name));
    XF_TRY(ExpectOBrace());
    // A limit of 1 makes a brace inside a template body an error.
    return SkipBody(1);
}

}  // namespace xfile::detail
