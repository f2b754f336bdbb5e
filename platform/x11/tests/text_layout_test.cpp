// Message box text rules: decoding the caller's bytes and wrapping into lines.
#include "text_layout.h"

#include <gtest/gtest.h>

namespace x11 {
namespace {

// The table passes a limit of 1000, far above the length of each input, so only decoding and
// cleaning decide the result.
TEST(DecodeText, PicksUtf8OrLatin1AndCleansControls) {
    struct Case {
        const char* name;
        const char* in;
        std::u32string want;
    };
    // The tab case splits its literal because a hex escape takes every hex digit that follows:
    // \x7Fc would be one escape. It expects four spaces for the tab and nothing for the two
    // controls.
    const Case cases[] = {
        {"ascii", "plain", U"plain"},
        {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC", U"caf\u00E9 \u20AC"},
        {"latin-1 when not utf-8", "caf\xE9", U"caf\u00E9"},
        {"overlong is not utf-8", "\xC0\xAF", U"\u00C0\u00AF"},
        {"surrogate is not utf-8, C1 bytes dropped", "\xED\xA0\x80", U"\u00ED\u00A0"},
        {"truncated sequence", "ab\xE2\x82", U"ab\u00E2"},
        {"line ends", "a\r\nb\rc\nd", U"a\nb\nc\nd"},
        {"tab and controls",
         "a\tb\x01\x7F"
         "c",
         U"a    bc"},
        {"null", nullptr, U""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeText(c.in, 1000), c.want);
    }
    // The second argument caps the decoded length: three of six characters remain.
    EXPECT_EQ(DecodeText("abcdef", 3), U"abc");
}

TEST(Encode, Utf8AndLatin1) {
    // The four characters need one, two, three and four bytes in UTF-8.
    EXPECT_EQ(ToUtf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // U+20AC has no Latin-1 code, so a question mark stands in for it.
    EXPECT_EQ(ToLatin1(U"a\u00E9\u20AC"), "a\xE9?");
}

// Every character is 10 pixels wide.
int Mono(const std::u32string& s) { return static_cast<int>(s.size()) * 10; }

// At width 100 a line holds ten characters. A full line therefore gives up three letters for its
// dots: seven plus three is ten. A width of 5 still places one character per line.
TEST(WrapText, BreaksAtNewlinesWordsAndInsideLongWords) {
    struct Case {
        const char* name;
        std::u32string text;
        int width;
        size_t max_lines;
        std::vector<std::u32string> want;
    };
    const Case cases[] = {
        {"empty", U"", 100, 10, {U""}},
        {"fits", U"one two", 100, 10, {U"one two"}},
        {"newlines and blank line", U"a\n\nb", 100, 10, {U"a", U"", U"b"}},
        {"word wrap drops the break's spaces",
         U"aaaa bbbb  cccc",
         100,
         10,
         {U"aaaa bbbb", U"cccc"}},
        {"exact fit", U"aaaaaaaaaa b", 100, 10, {U"aaaaaaaaaa", U"b"}},
        {"long word is cut",
         U"xx aaaaaaaaaaaaaaaaaaaaaaa",
         100,
         10,
         {U"xx", U"aaaaaaaaaa", U"aaaaaaaaaa", U"aaa"}},
        {"too many lines end in dots", U"a\nb\nc\nd", 100, 2, {U"a", U"b..."}},
        {"dots shorten a full line", U"aaaaaaaaaa\nb", 100, 1, {U"aaaaaaa..."}},
        {"narrower than one char", U"ab", 5, 10, {U"a", U"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapText(c.text, c.width, c.max_lines, Mono), c.want);
    }
}

// Fifty characters fit a line, so the text would need 4000 lines without the limit of 30.
TEST(WrapText, HugeInputStopsAtTheLineLimit) {
    const std::u32string text(200000, U'x');
    const auto lines = WrapText(text, 500, 30, Mono);
    // ASSERT ends the test here on a wrong count, before back() could be called on an empty
    // vector.
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), U"...");
}

}  // namespace
}  // namespace x11
