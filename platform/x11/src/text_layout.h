// Message box text: decoding the caller's bytes and wrapping them into lines that fit.
// Kept apart from Xlib so the rules can be tested without a display.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace x11 {

// UTF-8 when the whole string is valid UTF-8, else Latin-1 (one byte, one character).
// CR LF and lone CR become LF, a tab four spaces; other control characters are dropped.
// At most `max_chars` characters are kept.
std::u32string DecodeText(const char* text, size_t max_chars);

// Encodings for the window's title properties: UTF-8, and Latin-1 with '?' for characters
// outside it.
std::string ToUtf8(const std::u32string& text);
std::string ToLatin1(const std::u32string& text);

// Breaks `text` into lines no wider than `max_width` (as `measure` reports): at LF, then
// between words, and inside a word only when the word alone is too wide. Spaces at a
// break are dropped. When more than `max_lines` lines result, the last kept one ends in
// "..." (shortened until it fits). An empty text gives one empty line.
std::vector<std::u32string> WrapText(const std::u32string& text, int max_width, size_t max_lines,
                                     const std::function<int(const std::u32string&)>& measure);

}  // namespace x11
