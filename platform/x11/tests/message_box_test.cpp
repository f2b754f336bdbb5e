// Message box on Xvfb: the dialog runs in a child process; the test finds it by its
// title, checks its window properties and placement, and dismisses it the ways a user
// (or a window manager) would.
#include "x11/x11.h"
#include "xvfb/xvfb.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Runs x11::ShowMessageBox for real and watches it from outside. Each test forks a child that
// blocks in the dialog, while the parent finds the window over its own X connection, inspects it,
// sends input through xdotool and checks that the child then exits with status 0. BoxProcess owns
// the child and BoxFixture owns the connection and the search helpers; the two sides meet only
// through the X server, the exit status and, in some tests, a stderr pipe. The order inside a test
// matters: start the box, wait until the dialog has the focus, act, then wait for the return.
extern char** environ;
// Present in sanitizer builds: lets the child check for leaks before _exit.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
// fontconfig 2.14 loses 288 bytes once while it parses its configuration (first Xft
// font of the process); that is the library's, not the dialog's. Fast unwinding stops
// inside the library, so the match is on the module. An XftFont or XftDraw we failed to
// free would still show: libXft allocates those itself.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using Clock = std::chrono::steady_clock;
// The polling loops end as soon as their condition holds, so this long limit costs time only when
// something fails.
constexpr auto kTimeout = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(5);

// Runs ShowMessageBox in a child process; the child exits 0 once it returns (3 when a
// sanitizer build finds a leak).
class BoxProcess {
public:
    // The child gets a copy of the parent's memory and environment, so `body` and `caption` stay
    // valid there and DISPLAY must be set before this constructor runs. A `stderr_fd` of -1 leaves
    // the inherited standard error in place.
    BoxProcess(unsigned long owner, const char* body, const char* caption, int stderr_fd = -1) {
        pid_ = fork();
        // The child must not leave this block, or it would carry on running the test as a second
        // copy. _exit also skips the exit handlers and static destructors inherited from the test
        // program.
        if (pid_ == 0) {
            if (stderr_fd >= 0) dup2(stderr_fd, 2);
            x11::ShowMessageBox(owner, body, caption);
            // The symbol is weak, so its address is null when no leak checker is linked in and has
            // to be tested before the call. The check is made by hand because _exit bypasses the
            // one that runs at normal exit.
            if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
                _exit(3);
            _exit(0);
        }
    }
    ~BoxProcess() {
        // An ASSERT that fails halfway leaves the test with the dialog still open; killing and
        // reaping the child keeps it from being found by a later test. Both guards matter:
        // kill(-1, ...) would signal every process it may, and the pid of a child already reaped
        // may belong to another process by now.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // True when the child has returned from ShowMessageBox within `timeout`, with status 0.
    bool Returned(std::chrono::milliseconds timeout =
                      std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout)) {
        const auto deadline = Clock::now() + timeout;
        // waitpid comes before the deadline check, so a timeout of 0 still makes one real,
        // non-blocking test of whether the child has ended.
        while (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // A child's status can be collected only once. Keeping it lets later calls answer
                // from `status_` and tells the destructor there is nothing left to reap.
                exited_ = true;
                status_ = status;
                break;
            }
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(kPoll);
        }
        // A child that ended by a signal, or with the leak code 3, has also gone, but counts as
        // false here.
        return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }

private:
    // Stays -1 in the parent when fork fails, which is what started() reports.
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Runs xdotool with `args`; true when it exits 0.
bool Xdotool(std::vector<std::string> args) {
    // argv holds pointers into `program` and the by-value `args`, so both must outlive the spawn
    // call. The closing null marks the end of the list.
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens are carried out in the spawned process only; the test's own standard output and
    // error are untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waiting for xdotool to end keeps the steps of a test in order: the next check runs after the
    // input has been issued.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool XdotoolInstalled() {
    // The static makes the shell lookup run once per test program; later calls reuse the answer.
    static const bool installed = system("command -v xdotool >/dev/null 2>&1") == 0;
    return installed;
}

// Returns the bytes of WM_NAME as stored, without converting the encoding, and an empty string
// when the property is absent. Callers must therefore compare against the stored encoding.
std::string Name(Display* dpy, Window w) {
    XTextProperty prop{};
    std::string out;
    if (XGetWMName(dpy, w, &prop) && prop.value)
        out.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
    if (prop.value) XFree(prop.value);
    return out;
}

// Reads up to 64 atoms, since the length argument counts 32-bit units. A property that is missing
// or of another type gives an empty vector, so comparing with an expected list fails cleanly.
std::vector<Atom> Atoms(Display* dpy, Window w, const char* property) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<Atom> out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands back format 32 data as an array of C longs, even where long is 64 bits. Atom
        // is an unsigned long, so the cast matches that layout; a uint32_t pointer would not.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        out.assign(atoms, atoms + n);
    }
    if (data) XFree(data);
    return out;
}

// A box in pixels. RootGeometry fills it relative to the root, FindButton relative to the dialog,
// so the two kinds must not be mixed.
struct Geometry {
    int x, y, w, h;
};

Geometry RootGeometry(Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    int x = 0, y = 0;
    Window child;
    // The position in XWindowAttributes is relative to the parent, which is a frame under a window
    // manager. Translating the window's own (0, 0) gives the place on the root in either case.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

// IsViewable also requires the ancestors to be mapped, so a mapped window inside an unmapped one
// does not count.
bool Viewable(Display* dpy, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// The viewable window titled `caption` among the root's children and, under a window
// manager, their descendants (frames hold the clients).
Window FindTitled(Display* dpy, Window parent_window, const std::string& caption, int depth) {
    // `depth` counts levels: 1 looks at direct children only, and 3 from the root reaches
    // great-grandchildren. A window whose title matches is taken at once, without looking inside
    // it.
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, parent_window, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        if (!Viewable(dpy, children[i])) continue;
        if (Name(dpy, children[i]) == caption)
            found = children[i];
        else if (depth > 1)
            found = FindTitled(dpy, children[i], caption, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// Tests share these on a server of their suite; Derived names the screen.
template <class Derived>
class BoxFixture : public xvfb::SuiteServer<Derived> {
protected:
    void SetUp() override {
        xvfb::SuiteServer<Derived>::SetUp();
        // A skip or failure in the base SetUp only returns from that function, so the skip has to
        // be asked for here before going on without a server.
        if (::testing::Test::IsSkipped()) return;
        if (!XdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, when the connection is still null. Closing the
        // connection also makes the server destroy the windows created over it, such as those of
        // MakeOwner, so they do not reach the next test.
        if (dpy_) XCloseDisplay(dpy_);
    }

    // The mapped window titled `caption` once it holds the keyboard focus (the dialog
    // takes it when mapped), or 0 after the timeout.
    Window WaitForDialog(const std::string& caption) {
        const auto deadline = Clock::now() + kTimeout;
        while (Clock::now() < deadline) {
            const Window found = FindTitled(dpy_, DefaultRootWindow(dpy_), caption, 3);
            if (found) {
                // Being mapped is not enough: `xdotool key` without a window types into whatever
                // holds the focus, so a key sent earlier would miss the dialog.
                Window focus;
                int revert;
                XGetInputFocus(dpy_, &focus, &revert);
                if (focus == found) return found;
            }
            std::this_thread::sleep_for(kPoll);
        }
        return 0;
    }

    // The OK button's box: the bounding box of its border colour, once the dialog has
    // painted (its first paint answers the first Expose, which may come after the focus).
    Geometry WaitForButton(Window dialog) {
        // On timeout the last empty box is returned, with a width of 0 or less; callers catch this
        // by asserting a minimum width.
        Geometry b{};
        for (auto deadline = Clock::now() + kTimeout; Clock::now() < deadline;) {
            b = FindButton(dialog);
            if (b.w > 0) break;
            std::this_thread::sleep_for(kPoll);
        }
        return b;
    }

    // Reads the dialog's current pixels once, without waiting. The result is relative to the
    // dialog, which is what `xdotool mousemove --window` expects.
    Geometry FindButton(Window dialog) {
        const Geometry g = RootGeometry(dpy_, dialog);
        XImage* img = XGetImage(dpy_, dialog, 0, 0, static_cast<unsigned>(g.w),
                                static_cast<unsigned>(g.h), AllPlanes, ZPixmap);
        // The start values are inverted so that the first match sets all four edges. With no match
        // in a dialog 300 wide, the width becomes -1 - 300 + 1 = -300, which is why callers test
        // for a positive width. One matching pixel gives 1.
        int x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
        // A failed XGetImage skips the scan and gives the same negative box. The mask drops bits
        // above the 24 colour bits before comparing.
        for (int y = 0; img && y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                if ((XGetPixel(img, x, y) & 0xFFFFFF) == 0x0078D7) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                    y1 = std::max(y1, y);
                }
        if (img) XDestroyImage(img);
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    // An owner like the program's: a top-level with an 800x600 drawing window inside it.
    struct OwnerWindows {
        Window top, drawing;
    };
    OwnerWindows MakeOwner(int x, int y) {
        const Window top =
            XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, 800, 600, 0, 0, 0);
        XStoreName(dpy_, top, "owner");
        const Window drawing = XCreateSimpleWindow(dpy_, top, 0, 0, 800, 600, 0, 0, 0);
        // The inner window is mapped first, so it becomes viewable together with its parent.
        XMapWindow(dpy_, drawing);
        XMapWindow(dpy_, top);
        // The child uses its own connection, and requests on two connections have no order between
        // them. The sync makes sure the server has created the windows before their ids are passed
        // on.
        XSync(dpy_, False);
        return {top, drawing};
    }

    Display* dpy_ = nullptr;
};

// No window manager runs here, so the dialog is a direct child of the root and stays exactly where
// it was placed.
class MessageBoxTest : public BoxFixture<MessageBoxTest> {
public:
    // The limits 1024 and 768 and the centre (512, 384) in the tests below follow from this size.
    static constexpr xvfb::Screen kScreen{1024, 768, 24};
};

TEST_F(MessageBoxTest, IsATransientDialogCentredOverItsOwner) {
    const OwnerWindows owner = MakeOwner(150, 100);
    // Passes the inner window on purpose: the dialog has to climb to the top-level by itself for
    // the transient hint below.
    BoxProcess box(owner.drawing, "Something went wrong.\nSecond line.", "Box Props");
    ASSERT_TRUE(box.started());
    const Window dialog = WaitForDialog("Box Props");
    ASSERT_NE(dialog, 0u) << "no focused dialog titled 'Box Props'";

    Window transient = 0;
    EXPECT_TRUE(XGetTransientForHint(dpy_, dialog, &transient));
    EXPECT_EQ(transient, owner.top) << "must name the owner's top-level, not the drawing window";

    const Atom dialog_type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom modal = XInternAtom(dpy_, "_NET_WM_STATE_MODAL", False);
    EXPECT_EQ(Atoms(dpy_, dialog, "_NET_WM_WINDOW_TYPE"), std::vector<Atom>{dialog_type});
    EXPECT_EQ(Atoms(dpy_, dialog, "_NET_WM_STATE"), std::vector<Atom>{modal});
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(dpy_, dialog, &protocols, &count));
    EXPECT_EQ(count, 1);
    // EXPECT_EQ does not stop the test, so the guard keeps an empty list from being indexed.
    if (count >= 1) {
        EXPECT_EQ(protocols[0], XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    }
    XFree(protocols);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy_, dialog, &hints, &supplied));
    const Geometry g = RootGeometry(dpy_, dialog);
    // Equal minimum and maximum sizes tell a window manager that the window cannot be resized, so
    // both must match the actual size.
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, g.w);
    EXPECT_EQ(hints.max_width, g.w);
    EXPECT_EQ(hints.min_height, g.h);
    EXPECT_EQ(hints.max_height, g.h);
    XWMHints* wm = XGetWMHints(dpy_, dialog);
    ASSERT_NE(wm, nullptr);
    EXPECT_TRUE((wm->flags & InputHint) && wm->input);
    XFree(wm);
    XClassHint cls{};
    ASSERT_TRUE(XGetClassHint(dpy_, dialog, &cls));
    EXPECT_STRNE(cls.res_name, "");
    XFree(cls.res_name);
    XFree(cls.res_class);

    // Centred over the owner, 150+400 / 100+300, to within rounding.
    EXPECT_NEAR(g.x + g.w / 2, 550, 1);
    // Halving an odd size drops half a pixel, hence the tolerance of 1.
    EXPECT_NEAR(g.y + g.h / 2, 400, 1);
    EXPECT_GE(g.w, 200);
    EXPECT_GE(g.h, 100);

    // A single check without waiting shows the box is still open, so the return below is due to
    // the key and not to an earlier exit.
    EXPECT_FALSE(box.Returned(std::chrono::milliseconds(0)));
    EXPECT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(box.Returned());
}

TEST_F(MessageBoxTest, ClosesOnEachDismissKey) {
    for (const char* key : {"Return", "KP_Enter", "space", "Escape"}) {
        SCOPED_TRACE(key);
        // Each key needs a box of its own. The object goes out of scope at the end of the pass, so
        // no earlier dialog with the same title is left for the next search.
        BoxProcess box(0, "Press a key.", "Box Keys");
        ASSERT_NE(WaitForDialog("Box Keys"), 0u);
        EXPECT_TRUE(Xdotool({"key", key}));
        EXPECT_TRUE(box.Returned());
    }
}

TEST_F(MessageBoxTest, OtherKeysAndClicksBesideTheButtonLeaveItOpen) {
    BoxProcess box(0, "Only OK closes this.", "Box Stays");
    const Window dialog = WaitForDialog("Box Stays");
    ASSERT_NE(dialog, 0u);
    const std::string id = std::to_string(dialog);
    EXPECT_TRUE(Xdotool({"key", "a", "Tab", "ctrl+c"}));
    // (5, 5) is measured from the dialog's top left corner, well away from the button near the
    // bottom.
    EXPECT_TRUE(Xdotool({"mousemove", "--window", id, "5", "5", "click", "1"}));
    // Press on OK, release outside: a cancelled click.
    const Geometry b = WaitForButton(dialog);
    ASSERT_GT(b.w, 20);
    // Chaining the commands in one xdotool run keeps press, move and release in this order, with
    // the release at (5, 5) outside the button.
    EXPECT_TRUE(Xdotool({"mousemove", "--window", id, std::to_string(b.x + b.w / 2),
                         std::to_string(b.y + b.h / 2), "mousedown", "1", "mousemove", "--window",
                         id, "5", "5", "mouseup", "1"}));
    // Proving that nothing happens needs some time: the dialog gets 300 ms to react wrongly, and a
    // passing run waits all of it. The Escape afterwards shows the dialog still responds.
    EXPECT_FALSE(box.Returned(std::chrono::milliseconds(300)));
    EXPECT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(box.Returned());
}

TEST_F(MessageBoxTest, ClosesOnAClickOnOk) {
    BoxProcess box(0, "Click OK.", "Box Click");
    const Window dialog = WaitForDialog("Box Click");
    ASSERT_NE(dialog, 0u);
    const Geometry b = WaitForButton(dialog);
    ASSERT_GT(b.w, 40) << "no OK button border found";
    ASSERT_GT(b.h, 15);
    const Geometry g = RootGeometry(dpy_, dialog);
    // `b.y` is already relative to the dialog, so it is compared with half the height and not with
    // a root position.
    EXPECT_GT(b.y, g.h / 2) << "the button sits at the bottom";
    EXPECT_TRUE(
        Xdotool({"mousemove", "--window", std::to_string(dialog), std::to_string(b.x + b.w / 2),
                 std::to_string(b.y + b.h / 2), "click", "1"}));
    EXPECT_TRUE(box.Returned());
}

TEST_F(MessageBoxTest, RedrawsWhenUncovered) {
    BoxProcess box(0, "Cover me.", "Box Expose");
    const Window dialog = WaitForDialog("Box Expose");
    ASSERT_NE(dialog, 0u);
    ASSERT_GT(WaitForButton(dialog).w, 40);
    // A window over the whole screen, then gone: the server has no backing store, so the
    // button only comes back if the dialog repaints on Expose.
    XSetWindowAttributes a{};
    // Override-redirect makes the server map the window directly, without handing the request to a
    // window manager.
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
    const Window cover =
        XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1024, 768, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy_, cover);
    // The map has to be carried out before the window is destroyed, so that the dialog really is
    // covered and then uncovered.
    XSync(dpy_, False);
    XDestroyWindow(dpy_, cover);
    XSync(dpy_, False);
    bool back = false;
    for (auto deadline = Clock::now() + kTimeout; !back && Clock::now() < deadline;) {
        // The repaint happens in another process at its own pace, so the pixels are polled until
        // the border is back.
        back = FindButton(dialog).w > 40;
        if (!back) std::this_thread::sleep_for(kPoll);
    }
    EXPECT_TRUE(back) << "the OK button did not come back";
    EXPECT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(box.Returned());
}

TEST_F(MessageBoxTest, HugeBodyIsWrappedAndCutToFitTheScreen) {
    std::string body;
    // 3000 short lines overflow the height, while the 5000 characters added below have no space to
    // break at and test the width.
    for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + " of a very long report\n";
    body += std::string(5000, 'x');
    BoxProcess box(0, body.c_str(), "Box Huge");
    const Window dialog = WaitForDialog("Box Huge");
    ASSERT_NE(dialog, 0u);
    const Geometry g = RootGeometry(dpy_, dialog);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.w, 1024);
    EXPECT_LE(g.y + g.h, 768);
    // Fitting the screen alone would also be met by a tiny box; this lower bound shows that the
    // text fills the room there is.
    EXPECT_GT(g.h, 400) << "many lines should make it tall";
    EXPECT_GT(WaitForButton(dialog).w, 40) << "the button must stay on the dialog";
    EXPECT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(box.Returned());
}

TEST_F(MessageBoxTest, ClosesOnWmDeleteWindow) {
    BoxProcess box(0, "Close me.", "Box Delete");
    const Window dialog = WaitForDialog("Box Delete");
    ASSERT_NE(dialog, 0u);
    // Builds the message a window manager sends when the user presses the close button: the
    // protocol atom in l[0] and a timestamp in l[1].
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = dialog;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the child, whatever events it selected.
    XSendEvent(dpy_, dialog, False, NoEventMask, &e);
    XSync(dpy_, False);
    EXPECT_TRUE(box.Returned());
}

TEST_F(MessageBoxTest, BadOwnerStillShowsCentredOnTheScreen) {
    const OwnerWindows gone = MakeOwner(0, 0);
    // Destroying the top-level also destroys the drawing window inside it, so `gone.drawing` is an
    // id that was valid once. The second id in the loop stands for one that names no window at
    // all.
    XDestroyWindow(dpy_, gone.top);
    XSync(dpy_, False);
    for (unsigned long owner : {static_cast<unsigned long>(gone.drawing), 0x7FFFFF0ul}) {
        SCOPED_TRACE(owner);
        BoxProcess box(owner, "Owner is gone.", "Box Orphan");
        const Window dialog = WaitForDialog("Box Orphan");
        ASSERT_NE(dialog, 0u);
        Window transient = 0;
        // Accepts both a missing hint and one that is present but zero.
        EXPECT_FALSE(XGetTransientForHint(dpy_, dialog, &transient) && transient != 0);
        const Geometry g = RootGeometry(dpy_, dialog);
        EXPECT_NEAR(g.x + g.w / 2, 512, 1);
        EXPECT_NEAR(g.y + g.h / 2, 384, 1);
        EXPECT_TRUE(Xdotool({"key", "Return"}));
        EXPECT_TRUE(box.Returned());
    }
}

TEST_F(MessageBoxTest, TitleCarriesUtf8AndLatin1) {
    // A hex escape runs on as long as hex digits follow; the space after \xA9 ends it here. The
    // two bytes C3 A9 are UTF-8 for U+00E9, which is the single byte E9 in Latin-1.
    BoxProcess box(0, "body", "Caf\xC3\xA9 Box");
    const Window dialog = WaitForDialog("Caf\xE9 Box");  // WM_NAME is Latin-1
    ASSERT_NE(dialog, 0u);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    // The length of 64 counts 32-bit units, so up to 256 bytes are read. For this 8-bit property
    // `n` is the number of bytes.
    XGetWindowProperty(dpy_, dialog, XInternAtom(dpy_, "_NET_WM_NAME", False), 0, 64, False,
                       XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &n, &after, &data);
    std::string name;
    if (data) {
        name.assign(reinterpret_cast<const char*>(data), n);
        XFree(data);
    }
    EXPECT_EQ(name, "Caf\xC3\xA9 Box");
    EXPECT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(box.Returned());
}

// Under a reparenting window manager the owner's child of the root is the manager's
// frame; the dialog must still name the client window, and stay usable.
class ManagedBoxTest : public BoxFixture<ManagedBoxTest> {
public:
    static constexpr xvfb::Screen kScreen{1024, 768, 24};

protected:
    // Runs once for the suite. The base starts the server first, and Export comes before the spawn
    // because openbox and XOpenDisplay(nullptr) look the display up in the environment. An early
    // return leaves `wm_ready_` false, which SetUp turns into a skip.
    static void SetUpTestSuite() {
        BoxFixture::SetUpTestSuite();
        if (!server().running() || system("command -v openbox >/dev/null 2>&1") != 0) return;
        server().Export();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = "openbox", no_session = "--sm-disable";
        char* argv[] = {program.data(), no_session.data(), nullptr};
        // The pid is not specified after a failed spawn, so it is put back to -1 for the `wm_ > 0`
        // tests here and in TearDownTestSuite.
        if (posix_spawnp(&wm_, "openbox", &actions, nullptr, argv, environ) != 0) wm_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // It announces itself on the root before it takes over mapping; ready once a probe
        // window gets managed (WM_STATE).
        Display* dpy = XOpenDisplay(nullptr);
        const Window probe =
            XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
        for (auto deadline = Clock::now() + kTimeout;
             wm_ > 0 && !wm_ready_ && Clock::now() < deadline;) {
            // A map request made before the manager takes over is simply carried out by the server
            // and may go unmanaged. Unmapping and mapping again makes a new request, repeated
            // after ten looks of 5 ms each.
            XUnmapWindow(dpy, probe);
            XMapWindow(dpy, probe);
            XSync(dpy, False);
            for (int i = 0; i < 10 && !wm_ready_; ++i) {
                int n = 0;
                Atom* props = XListProperties(dpy, probe, &n);
                for (int k = 0; k < n; ++k) wm_ready_ = wm_ready_ || props[k] == wm_state;
                if (props) XFree(props);
                if (!wm_ready_) std::this_thread::sleep_for(kPoll);
            }
        }
        XDestroyWindow(dpy, probe);
        XCloseDisplay(dpy);
    }
    static void TearDownTestSuite() {
        // The manager is a client of the server, so it is ended and reaped before the base tears
        // the suite down.
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
        BoxFixture::TearDownTestSuite();
    }
    void SetUp() override {
        BoxFixture::SetUp();
        if (IsSkipped()) return;
        if (!wm_ready_) GTEST_SKIP() << "openbox is not installed or did not start";
    }

    // Static because the suite-level functions set them once and every test of the suite shares
    // them.
    static inline pid_t wm_ = -1;
    static inline bool wm_ready_ = false;
};

TEST_F(ManagedBoxTest, NamesTheOwnerClientNotItsFrame) {
    const OwnerWindows owner = MakeOwner(100, 80);
    const Atom wm_state = XInternAtom(dpy_, "WM_STATE", False);
    bool managed = false;
    // Reparenting happens some time after the map. Without this wait the owner might still sit
    // directly on the root, and the test would not reach the case with a frame.
    for (auto deadline = Clock::now() + kTimeout; !managed && Clock::now() < deadline;) {
        int n = 0;
        Atom* props = XListProperties(dpy_, owner.top, &n);
        for (int i = 0; i < n; ++i) managed = managed || props[i] == wm_state;
        if (props) XFree(props);
        if (!managed) std::this_thread::sleep_for(kPoll);
    }
    ASSERT_TRUE(managed) << "openbox did not manage the owner";

    BoxProcess box(owner.drawing, "Managed.", "Box Managed");
    const Window dialog = WaitForDialog("Box Managed");
    ASSERT_NE(dialog, 0u);
    Window transient = 0;
    EXPECT_TRUE(XGetTransientForHint(dpy_, dialog, &transient));
    EXPECT_EQ(transient, owner.top);
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    // A parent other than the root shows that the dialog was framed, so the placement check below
    // covers a managed window.
    XQueryTree(dpy_, dialog, &root, &parent, &children, &n);
    if (children) XFree(children);
    EXPECT_NE(parent, root) << "expected the window manager to frame the dialog";
    // Centred over the owner wherever the manager put it; decorations shift it a little.
    const Geometry o = RootGeometry(dpy_, owner.top), g = RootGeometry(dpy_, dialog);
    EXPECT_NEAR(g.x + g.w / 2, o.x + o.w / 2, 40);
    EXPECT_NEAR(g.y + g.h / 2, o.y + o.h / 2, 40);
    EXPECT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(box.Returned());
}

// What a pipe holds once its writer has closed it.
std::string ReadAll(int fd) {
    // Takes over `fd` and closes it. read returns 0 only after every write end is closed, so
    // callers must close their own copy and let the child exit first; otherwise this blocks.
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The box's line is on standard error before the box waits for the user, once.
TEST_F(MessageBoxTest, WritesCaptionAndBodyToStderrWhileShown) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    BoxProcess box(0, "Error Loading Mesh", "Mesh Error", fds[1]);
    // The child holds its own copy since the fork. Keeping this one open would stop ReadAll from
    // ever seeing the end of the data.
    close(fds[1]);
    ASSERT_NE(WaitForDialog("Mesh Error"), 0u);
    pollfd p{fds[0], POLLIN, 0};
    // A zero timeout only asks what is there now; the dialog already has the focus, so the line
    // must have been written by this time.
    EXPECT_EQ(poll(&p, 1, 0), 1) << "nothing on stderr while the box is up";
    EXPECT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(box.Returned());
    // A sanitizer build's leak report may follow.
    const std::string text = ReadAll(fds[0]);
    // If there is no newline, find gives npos and adding 1 wraps to 0, so the empty string fails
    // the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Mesh Error: Error Loading Mesh\n");
    // Searching from offset 1 passes over the caption at the start; a second copy of the line
    // would be found further on.
    EXPECT_EQ(text.find("Mesh Error", 1), std::string::npos) << text;
}

TEST(MessageBoxNoDisplay, WritesCaptionAndBodyToStderr) {
    const char* old = getenv("DISPLAY");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // Set before the fork, because the child inherits the environment as it is at that moment.
    setenv("DISPLAY", ":65001", 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    BoxProcess box(0, "cannot open the display", "Turntable", fds[1]);
    close(fds[1]);
    EXPECT_TRUE(box.Returned());
    EXPECT_EQ(ReadAll(fds[0]), "Turntable: cannot open the display\n");
    // Puts the variable back as it was, including the case where it was not set, since later tests
    // share this environment.
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// The server going away under an open box: ShowMessageBox returns instead of hanging.
TEST(MessageBoxLostServer, ReturnsWhenTheConnectionDies) {
    // Uses a server of its own, because the test stops it and a suite's shared one would be lost
    // to other tests.
    xvfb::Server server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb: " << server.error();
    server.Export();
    BoxProcess box(0, "The server will go away.", "Box Lost");
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    bool seen = false;
    for (auto deadline = Clock::now() + kTimeout; !seen && Clock::now() < deadline;) {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
        // Without a window manager the dialog is a direct child of the root, so one level is
        // enough.
        for (unsigned int i = 0; i < n; ++i) seen = seen || Name(dpy, children[i]) == "Box Lost";
        if (children) XFree(children);
        std::this_thread::sleep_for(kPoll);
    }
    // Closed before the server stops: Xlib's default handler for a lost connection ends the
    // process, which here would be the test program.
    XCloseDisplay(dpy);
    ASSERT_TRUE(seen);
    server.Stop();
    // Status 0 matters here. Xlib's default handler would exit the child with 1, so passing means
    // that ShowMessageBox itself returned.
    EXPECT_TRUE(box.Returned());
}

}  // namespace
