// Text decoding and greedy word wrapping for the message box.
#include "text_layout.h"

namespace x11 {
namespace {

// Decodes one UTF-8 sequence at s[i]; false for malformed, overlong or surrogate input.
bool NextUtf8(const unsigned char* s, size_t n, size_t* i, char32_t* out) {
    // The lead byte fixes how many continuation bytes follow and the lowest value a sequence of
    // that length may hold. On failure `*i` and `*out` are left as they were.
    const unsigned char c = s[*i];
    int extra;
    char32_t cp, min;
    if (c < 0x80) {
        *out = c;
        ++*i;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // Stops a sequence cut off by the end of the string before its missing bytes are read.
    if (*i + static_cast<size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char t = s[*i + static_cast<size_t>(k)];
        if ((t & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = cp << 6 | (t & 0x3F);
    }
    // `min` catches overlong forms: C0 80 decodes to 0, but two bytes must hold at least 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    *out = cp;
    *i += static_cast<size_t>(extra) + 1;
    return true;
}

// `after_cr` carries state between calls: a CR writes its LF at once and an LF right after it is
// swallowed, so CR LF gives one break and LF CR gives two.
void Append(std::u32string& out, char32_t c, bool* after_cr) {
    const bool was_cr = *after_cr;
    *after_cr = false;
    if (c == '\r') {
        out += U'\n';
        *after_cr = true;
    } else if (c == '\n') {
        if (!was_cr) out += U'\n';
    } else if (c == '\t') {
        out += U"    ";
    } else if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
        out += c;
    }
}

}  // namespace

std::u32string DecodeText(const char* text, size_t max_chars) {
    std::u32string out;
    if (!text) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    while (s[n]) ++n;

    bool utf8 = true;
    // Validates everything before decoding anything, since one bad byte anywhere turns the whole
    // string into Latin-1. The second loop can then ignore NextUtf8's result: it cannot fail
    // there, so `i` always advances.
    for (size_t i = 0; i < n && utf8;) {
        char32_t c;
        utf8 = NextUtf8(s, n, &i, &c);
    }
    bool after_cr = false;
    for (size_t i = 0; i < n && out.size() < max_chars;) {
        char32_t c = s[i];
        if (utf8)
            NextUtf8(s, n, &i, &c);
        else
            ++i;
        Append(out, c, &after_cr);
    }
    // A tab adds four characters in one step, so the loop can end up to three over the limit.
    if (out.size() > max_chars) out.resize(max_chars);
    return out;
}

// Does no checking of its own: surrogates or values above 0x10FFFF would come out as invalid
// UTF-8. DecodeText produces neither.
std::string ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ToLatin1(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) out += c < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

std::vector<std::u32string> WrapText(const std::u32string& text, int max_width, size_t max_lines,
                                     const std::function<int(const std::u32string&)>& measure) {
    std::vector<std::u32string> lines;
    if (max_lines == 0) max_lines = 1;
    bool truncated = false;

    // The one place that adds lines. A line beyond the limit is discarded and sets `truncated`,
    // which ends all the loops below.
    auto push = [&](std::u32string line) {
        while (!line.empty() && line.back() == U' ') line.pop_back();
        if (lines.size() < max_lines)
            lines.push_back(std::move(line));
        else
            truncated = true;
    };

    size_t start = 0;
    // `<=` lets a text that ends in LF, or an empty one, yield a last empty line: "a\n" gives "a"
    // and "".
    while (start <= text.size() && !truncated) {
        size_t end = text.find(U'\n', start);
        if (end == std::u32string::npos) end = text.size();
        const std::u32string paragraph = text.substr(start, end - start);

        std::u32string line;
        size_t i = 0;
        while (i < paragraph.size() && !truncated) {
            // Next word and the spaces before it.
            size_t word_start = i;
            while (word_start < paragraph.size() && paragraph[word_start] == U' ') ++word_start;
            size_t word_end = word_start;
            while (word_end < paragraph.size() && paragraph[word_end] != U' ') ++word_end;
            const std::u32string spaces = paragraph.substr(i, word_start - i);
            std::u32string word = paragraph.substr(word_start, word_end - word_start);
            i = word_end;
            if (word.empty()) break;  // trailing spaces

            // Measures the joined line instead of adding up word widths, so the result holds even
            // if widths do not simply add. The spaces survive only if the word stays on this line.
            std::u32string candidate = line + spaces + word;
            if (measure(candidate) <= max_width) {
                line = std::move(candidate);
                continue;
            }
            // An empty line here means the paragraph's first word is too wide; pushing it would
            // add a blank line.
            if (!line.empty()) {
                push(std::move(line));
                line.clear();
            }
            // A word wider than the line is broken wherever it has to be.
            while (!truncated && word.size() > 1 && measure(word) > max_width) {
                // Takes at least one character even if that is too wide, so the loop always ends.
                // At width 4, counting characters, "abcdefghij" gives "abcd" and "efgh".
                size_t fit = 1;
                while (fit < word.size() && measure(word.substr(0, fit + 1)) <= max_width) ++fit;
                push(word.substr(0, fit));
                word.erase(0, fit);
            }
            // The rest ("ij" above) stays open, so following words can still join it.
            line = std::move(word);
        }
        if (!truncated) push(std::move(line));
        start = end + 1;
    }

    if (truncated && !lines.empty()) {
        std::u32string& last = lines.back();
        while (!last.empty() && measure(last + U"...") > max_width) last.pop_back();
        while (!last.empty() && last.back() == U' ') last.pop_back();
        last += U"...";
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

}  // namespace x11
