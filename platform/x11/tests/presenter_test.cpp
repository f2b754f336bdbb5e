// Presenter on Xvfb: frames put into a window of our own and read back with XGetImage.
#include "x11/x11.h"
#include "xvfb/xvfb.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <cstdint>
#include <vector>

namespace {

// Hands 16-bit 565 frames to an x11::Presenter and compares the window's pixels, read back over
// the test's own connection, with values worked out here. PresentAndCheck covers whole frames and
// PresentChangedParts partial ones; both take a function from a 565 value to the expected pixel,
// so the same checks serve screens of different depths. The fixtures differ in the screen they ask
// for, and TT_X11_NO_SHM, set before a presenter is created, selects the fallback path. The other
// tests cover refused arguments, a missing display and a window that disappears.
constexpr int kW = 800, kH = 600, kPitch = 832;  // a pitch wider than the frame

// Bit replication, 5/6 -> 8 bits: r8 = r5<<3 | r5>>2, g8 = g6<<2 | g6>>4.
struct Rgb {
    int r, g, b;
};
Rgb Expand(uint16_t c) {
    // Shifts bind tighter than &, so the green term is (c >> 5) & 0x3F.
    const int r = c >> 11, g = c >> 5 & 0x3F, b = c & 0x1F;
    // Copying the top bits into the low ones makes full scale reach 255: 31 gives 248 | 7. For
    // 0x8410 the fields are 16, 32 and 16, which give 128 | 4 = 132, 128 | 2 = 130 and 132.
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Every 565 value appears: pixel (x, y) = (y * width + x) mod 65536, except for a few
// marker pixels with the documented values.
std::vector<uint16_t> TestFrame() {
    // The 32 columns beyond the frame width keep this filler. Code that stepped by width instead
    // of pitch would pull them in and shift every later row.
    std::vector<uint16_t> f(static_cast<size_t>(kPitch) * kH, 0x5555);
    // 800 * 600 is 480000, so the 16-bit counter wraps several times and the few markers written
    // below do not remove a value from the frame.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[static_cast<size_t>(y * kPitch + x)] = static_cast<uint16_t>(y * kW + x);
    f[0] = 0xF800;
    f[static_cast<size_t>(400 * kPitch + 500)] = 0x8410;
    f[static_cast<size_t>((kH - 1) * kPitch + kW - 1)] = 0xFFFF;
    return f;
}

// A window of our own to present into, mapped and waited for.
class TestWindow {
public:
    TestWindow() {
        dpy_ = XOpenDisplay(nullptr);
        // A failed open leaves `win_` at 0; callers check display() before using the window.
        if (!dpy_) return;
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, kW, kH, 0, 0, 0);
        // Selected before mapping, otherwise the MapNotify could pass unseen and the loop below
        // would wait forever. The wait is needed because XGetImage requires a viewable window.
        XSelectInput(dpy_, win_, StructureNotifyMask);
        XMapWindow(dpy_, win_);
        XEvent e;
        do XNextEvent(dpy_, &e);
        while (e.type != MapNotify);
    }
    ~TestWindow() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    Display* display() const { return dpy_; }
    Window window() const { return win_; }

    // What the window shows once the server has put the frames `p` sent.
    XImage* Read(x11::Presenter& p) const {
        // The presenter sends over another connection, and the server keeps no order between
        // connections. Without this the image could be read before the frame arrives.
        x11::SyncFrames(p);
        return XGetImage(dpy_, win_, 0, 0, kW, kH, AllPlanes, ZPixmap);
    }

private:
    Display* dpy_ = nullptr;
    Window win_ = 0;
};

// Presents TestFrame() and compares every pixel read back against `want(565 value)`.
void PresentAndCheck(uint32_t (*want)(uint16_t)) {
    // The ASSERT macros return from the enclosing function, so helpers like this one must return
    // void.
    TestWindow tw;
    ASSERT_NE(tw.display(), nullptr);
    x11::Presenter* p = nullptr;
    ASSERT_EQ(x11::CreatePresenter(tw.window(), kW, kH, &p), x11::Status::Ok);
    ASSERT_NE(p, nullptr);
    const std::vector<uint16_t> frame = TestFrame();
    x11::PresentFrame(*p, frame.data(), kPitch);

    XImage* img = tw.Read(*p);
    ASSERT_NE(img, nullptr);
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint16_t c = frame[static_cast<size_t>(y * kPitch + x)];
            const uint32_t got = static_cast<uint32_t>(XGetPixel(img, x, y));
            // Counts every differing pixel but prints only the first five; `bad` goes up only on a
            // mismatch, because && stops before it otherwise.
            if (got != want(c) && bad++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " of 0x" << std::hex << c
                              << ": got 0x" << got << " want 0x" << want(c);
        }
    EXPECT_EQ(bad, 0) << "pixels that differ";
    XDestroyImage(img);

    // A second frame into the same buffer replaces the first.
    const std::vector<uint16_t> black(static_cast<size_t>(kPitch) * kH, 0);
    // An all-black frame differs from the markers at (0, 0) and (500, 400), so these two pixels
    // are enough to show the replacement.
    x11::PresentFrame(*p, black.data(), kPitch);
    img = tw.Read(*p);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(XGetPixel(img, 0, 0), 0u);
    EXPECT_EQ(XGetPixel(img, 500, 400), 0u);
    XDestroyImage(img);
    x11::DestroyPresenter(p);
}

// Frames that say which parts changed: the first still goes whole; after it only the
// changed parts are converted and sent (at the right place for the pixel size), and an
// empty change sends nothing.
void PresentChangedParts(uint32_t (*want)(uint16_t)) {
    TestWindow tw;
    ASSERT_NE(tw.display(), nullptr);
    x11::Presenter* p = nullptr;
    ASSERT_EQ(x11::CreatePresenter(tw.window(), kW, kH, &p), x11::Status::Ok);
    const std::vector<uint16_t> a = TestFrame();
    std::vector<uint16_t> b = a;
    // The complement differs from `a` in every pixel, so a pixel from the wrong frame cannot go
    // unnoticed.
    for (uint16_t& c : b) c = static_cast<uint16_t>(~c);
    // Each part is x0, y0, x1, y1 with the far edges excluded. They cover odd start columns, an
    // empty part between real ones, two parts that meet at row 64, and one that runs past the
    // 800x600 frame and shows only its 200x10 corner.
    const x11::Rect parts[] = {
        {101, 50, 333, 64}, {0, 0, 0, 0}, {7, 64, 611, 80}, {600, 590, 900, 700}};
    const x11::Rect none = {0, 0, 0, 0};
    struct Step {
        const std::vector<uint16_t>* frame;
        const x11::Rect* changed;
        size_t count;
        bool showsB;  // inside the parts the window must show b afterwards, else a
    };
    // First `a` must appear whole although parts are given, then `b` only inside the parts. The
    // last step offers `a` with an empty change, so the window must stay as the second step left
    // it.
    const Step steps[] = {{&a, parts, 4, false}, {&b, parts, 4, true}, {&a, &none, 1, true}};
    for (const Step& step : steps) {
        x11::PresentFrame(*p, step.frame->data(), kPitch, step.changed, step.count);
        XImage* img = tw.Read(*p);
        ASSERT_NE(img, nullptr);
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                bool inB = false;
                for (const x11::Rect& r : parts)
                    inB = inB || (step.showsB && x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
                // Outside the parts the expected value is always from `a`, which catches a send
                // that spills over an edge.
                const uint16_t c = (inB ? b : a)[static_cast<size_t>(y * kPitch + x)];
                bad += static_cast<uint32_t>(XGetPixel(img, x, y)) != want(c);
            }
        EXPECT_EQ(bad, 0) << "pixels that differ after step " << (&step - steps);
        XDestroyImage(img);
    }
    x11::DestroyPresenter(p);
}

uint32_t Want888(uint16_t c) {
    const Rgb e = Expand(c);
    return static_cast<uint32_t>(e.r << 16 | e.g << 8 | e.b);
}
// On a 16-bit screen the pixel is the 565 value itself, so nothing is converted.
uint32_t Want565(uint16_t c) { return c; }

struct Screen24 : xvfb::SuiteServer<Screen24> {
    static constexpr xvfb::Screen kScreen{1024, 768, 24};
    // Clears the variable so that a test using the fallback does not switch the next one to it as
    // well.
    void TearDown() override { unsetenv("TT_X11_NO_SHM"); }
};

TEST_F(Screen24, DocumentedValuesExpandByBitReplication) {
    EXPECT_EQ(Want888(0xF800), 0xFF0000u);
    EXPECT_EQ(Want888(0x8410), 0x848284u);  // (132, 130, 132)
    PresentAndCheck(Want888);
}

TEST_F(Screen24, PutImageFallbackGivesTheSamePixels) {
    setenv("TT_X11_NO_SHM", "1", 1);
    PresentAndCheck(Want888);
}

TEST_F(Screen24, SendsOnlyTheChangedPart) {
    PresentChangedParts(Want888);
    // The second pass creates a new presenter with the variable set, so both ways of sending are
    // checked for the same parts.
    setenv("TT_X11_NO_SHM", "1", 1);
    PresentChangedParts(Want888);
}

TEST_F(Screen24, RefusesBadWindowsAndArguments) {
    TestWindow tw;
    ASSERT_NE(tw.display(), nullptr);
    struct Case {
        const char* name;
        unsigned long window;
        int w, h;
    };
    // 1025 is one column more than this screen has, which tests the limit closely; the last case
    // is far beyond it.
    const Case cases[] = {
        {"window id that does not exist", 0x7FFFFF0, kW, kH},
        {"no window", 0, kW, kH},
        {"zero size", tw.window(), 0, kH},
        {"negative size", tw.window(), kW, -1},
        {"larger than the screen", tw.window(), 1025, 768},
        {"beyond X coordinates", tw.window(), 40000, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a pointer that is not null, so the check below proves that a refusal writes
        // null and does not just leave `p` alone.
        x11::Presenter* p = reinterpret_cast<x11::Presenter*>(1);
        EXPECT_EQ(x11::CreatePresenter(c.window, c.w, c.h, &p), x11::Status::NotAvailable);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(Screen24, SurvivesTheWindowGoingAway) {
    TestWindow tw;
    ASSERT_NE(tw.display(), nullptr);
    x11::Presenter* p = nullptr;
    ASSERT_EQ(x11::CreatePresenter(tw.window(), kW, kH, &p), x11::Status::Ok);
    EXPECT_GE(x11::RefreshRate(*p), 1.0);
    const std::vector<uint16_t> frame = TestFrame();
    x11::PresentFrame(*p, frame.data(), kPitch);  // its completion may be pending below
    XDestroyWindow(tw.display(), tw.window());
    // Makes sure the window is gone on the server before the next frames are sent over the
    // presenter's connection.
    XSync(tw.display(), False);
    x11::PresentFrame(*p, frame.data(), kPitch);  // BadDrawable must not end the process
    x11::PresentFrame(*p, frame.data(), kPitch);
    x11::DestroyPresenter(p);
}

TEST_F(Screen24, NoDisplay) {
    // Connects while DISPLAY still names the suite's server. The window is therefore real, and
    // only the presenter meets the missing display.
    TestWindow tw;
    setenv("DISPLAY", ":65000", 1);
    x11::Presenter* p = nullptr;
    EXPECT_EQ(x11::CreatePresenter(tw.window(), kW, kH, &p), x11::Status::NoDisplay);
    EXPECT_EQ(p, nullptr);
}

struct Screen16 : xvfb::SuiteServer<Screen16> {
    static constexpr xvfb::Screen kScreen{1024, 768, 16};
    void TearDown() override { unsetenv("TT_X11_NO_SHM"); }
};

TEST_F(Screen16, CopiesStraightThrough) { PresentAndCheck(Want565); }

TEST_F(Screen16, SendsOnlyTheChangedPart) { PresentChangedParts(Want565); }

TEST_F(Screen16, PutImageFallback) {
    setenv("TT_X11_NO_SHM", "1", 1);
    PresentAndCheck(Want565);
}

struct Screen15 : xvfb::SuiteServer<Screen15> {
    static constexpr xvfb::Screen kScreen{1024, 768, 15};
};

TEST_F(Screen15, BuildsItsTableFromTheVisualMasks) {
    // The lambda captures nothing, so it converts to the plain function pointer PresentAndCheck
    // takes. For example 0x8410 has fields 16, 32 and 16; green becomes 16, and the pixel is
    // 0x4000 | 0x200 | 0x10 = 0x4210.
    PresentAndCheck([](uint16_t c) -> uint32_t {
        // 565 -> 555: red and blue stay, green loses its low bit.
        return static_cast<uint32_t>((c >> 11) << 10 | (c >> 6 & 0x1F) << 5 | (c & 0x1F));
    });
}

struct SmallScreen : xvfb::SuiteServer<SmallScreen> {
    static constexpr xvfb::Screen kScreen{640, 480, 24};
};

TEST_F(SmallScreen, FrameLargerThanTheScreenIsNotAvailable) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    // X allows a window larger than its screen, so creating it works and the refusal below
    // concerns the frame size.
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, kW, kH, 0, 0, 0);
    // The window has to exist on the server before the presenter looks it up over its own
    // connection.
    XSync(dpy, False);
    x11::Presenter* p = nullptr;
    EXPECT_EQ(x11::CreatePresenter(win, kW, kH, &p), x11::Status::NotAvailable);
    EXPECT_EQ(p, nullptr);
    // The same window with a frame of exactly the screen size is accepted, so the limit is
    // inclusive and the window was not the reason for the refusal.
    EXPECT_EQ(x11::CreatePresenter(win, 640, 480, &p), x11::Status::Ok);
    x11::DestroyPresenter(p);
    XCloseDisplay(dpy);
}

}  // namespace

namespace {

struct Screen8 : xvfb::SuiteServer<Screen8> {
    static constexpr xvfb::Screen kScreen{1024, 768, 8};  // PseudoColor
};

// On a PseudoColor visual a pixel is an index into a changeable colour table, so a 565 value has
// no fixed pixel to convert to.
TEST_F(Screen8, ColourMappedVisualIsNotAvailable) {
    TestWindow tw;
    ASSERT_NE(tw.display(), nullptr);
    x11::Presenter* p = nullptr;
    EXPECT_EQ(x11::CreatePresenter(tw.window(), kW, kH, &p), x11::Status::NotAvailable);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
