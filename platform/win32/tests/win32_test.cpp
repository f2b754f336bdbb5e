// lstrlenA, and MessageBoxA where there is no display to show a dialog on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// Lengths are bytes before the terminator, so the two-byte UTF-8 sequence after the letter a gives
// 3.
TEST(LstrlenA, CountsCharactersNullIsZero) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA("tiger_coat.bmp"), 14);
    EXPECT_EQ(lstrlenA("a\xC3\xA9"), 3);  // bytes, not characters of UTF-8
}

// DISPLAY is removed for the whole test so that each call returns IDOK at once instead of waiting
// for a click.
TEST(MessageBoxA, WithoutDisplayWritesCaptionAndBody) {
    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv, which may invalidate the pointer getenv returned.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    struct Case {
        const char* body;
        const char* caption;
        const char* want;
    };
    // A null body prints as empty text, and a null caption becomes "Error".
    const Case cases[] = {
        {"Error Loading Mesh", "Mesh Error", "Mesh Error: Error Loading Mesh\n"},
        {nullptr, "Texture Error", "Texture Error: \n"},
        {"no caption", nullptr, "Error: no caption\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, c.body, c.caption, MB_OK), IDOK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
    }
    // A variable that was unset at the start stays unset.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
