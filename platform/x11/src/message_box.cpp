// The modal message box: an own display connection, one top-level dialog window with
// the body text and an OK button, and an event loop that returns when it is dismissed.
// Text is drawn with Xft (antialiased) when a font opens, else with the core font
// "fixed", which every X server has built in.
// Our headers come first: Xlib defines macros (Status, None, Bool) that clash with them.
#include "x11/x11.h"
#include "error_trap.h"
#include "text_layout.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#undef Status

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace x11 {
namespace {

// Layout, in pixels.
constexpr int kPad = 20;        // around the body text
// Appears above and below the button, so a 26-pixel button makes a 48-pixel footer; the same
// distance separates the button from the right edge of the dialog.
constexpr int kFooterPad = 11;  // around the button in the footer
constexpr int kMinWidth = 300;
constexpr int kMaxTextWidth = 520;
constexpr int kMinButtonWidth = 88;
constexpr size_t kMaxChars = 16384;

// Colours, 0xRRGGBB.
constexpr unsigned long kBodyColour = 0xFFFFFF;
constexpr unsigned long kFooterColour = 0xF0F0F0;
constexpr unsigned long kRuleColour = 0xDFDFDF;
constexpr unsigned long kTextColour = 0x1E1E1E;
constexpr unsigned long kFaceColour = 0xFDFDFD;
constexpr unsigned long kPressedFaceColour = 0xCCE4F7;
constexpr unsigned long kBorderColour = 0x0078D7;  // the default button's border
constexpr unsigned long kPressedBorderColour = 0x005499;

// Unset, empty and exactly "0" leave Xft in use; any other value, even "no", forces the core font.
bool CoreFontsForced() {
    const char* v = getenv("TT_X11_CORE_FONTS");
    return v && *v && strcmp(v, "0") != 0;
}

// One font, Xft or core, with the few operations the dialog needs.
class Font {
public:
    // Tries fonts in order and stops at the first that opens, so at most one of xft_ and core_ is
    // set. If none opens, both stay null and the default metrics of 11 and 2 remain, which still
    // gives Layout a usable line height.
    Font(Display* display, int screen) : display_(display) {
        if (!CoreFontsForced()) xft_ = XftFontOpenName(display, screen, "sans-10");
        if (xft_) {
            ascent_ = xft_->ascent;
            descent_ = xft_->descent;
            return;
        }
        core_ = XLoadQueryFont(display, "fixed");
        if (!core_) {
            core_ = XQueryFont(display, XGContextFromGC(DefaultGC(display, screen)));
            core_queried_ = core_ != nullptr;
        }
        if (core_) {
            ascent_ = core_->ascent;
            descent_ = core_->descent;
        }
    }
    ~Font() {
        if (xft_) XftFontClose(display_, xft_);
        // A struct obtained through XQueryFont describes a font this class did not load, so it
        // must not reach XFreeFont, which also closes the font on the server. core_queried_
        // records which of the two calls produced it.
        if (core_ && core_queried_)
            XFreeFontInfo(nullptr, core_, 0);
        else if (core_)
            XFreeFont(display_, core_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int ascent() const { return ascent_; }
    int height() const { return ascent_ + descent_; }

    // Returns the advance width, where the next glyph would start, not the extent of the ink, so
    // trailing spaces count. Layout wraps with this same measure, which keeps wrapped lines
    // consistent with what Draw puts on screen.
    int Width(const std::u32string& s) const {
        if (s.empty()) return 0;
        if (xft_) {
            XGlyphInfo info{};
            XftTextExtents32(display_, xft_, reinterpret_cast<const FcChar32*>(s.data()),
                             static_cast<int>(s.size()), &info);
            return info.xOff;
        }
        // With no font at all, 6 pixels per character stands in, so "OK" measures 12. Layout still
        // gets a plausible size, although Draw then outputs nothing.
        if (!core_) return static_cast<int>(s.size()) * 6;
        const std::string latin1 = ToLatin1(s);
        return XTextWidth(core_, latin1.data(), static_cast<int>(latin1.size()));
    }

    // Draws `s` with its baseline at y.
    void Draw(Drawable target, XftDraw* draw, GC gc, const XftColor& colour, int x, int y,
              const std::u32string& s) const {
        // The two branches take their colour from different places: Xft uses `colour`, while
        // XDrawString uses the foreground currently set in `gc`. Callers therefore have to set
        // that foreground before drawing text.
        if (s.empty()) return;
        if (xft_ && draw) {
            XftDrawString32(draw, &colour, xft_, x, y, reinterpret_cast<const FcChar32*>(s.data()),
                            static_cast<int>(s.size()));
        } else if (core_) {
            const std::string latin1 = ToLatin1(s);
            XSetFont(display_, gc, core_->fid);
            XDrawString(display_, target, gc, x, y, latin1.data(), static_cast<int>(latin1.size()));
        }
    }

    bool antialiased() const { return xft_ != nullptr; }

private:
    Display* display_;
    XftFont* xft_ = nullptr;
    XFontStruct* core_ = nullptr;
    bool core_queried_ = false;
    int ascent_ = 11;
    int descent_ = 2;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    // The right and bottom edges are exclusive: with x = 201 and w = 88 the columns 201 to 288 are
    // inside and 289 is not.
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// The owner's top-level window and where it is on the screen.
struct Owner {
    Window top = 0;
    // Stays false for a window that exists but is unmapped or has an unmapped ancestor; Layout
    // then centres on the whole screen, although the transient hint is still set from `top`.
    bool placed = false;  // viewable, so its area can centre the dialog
    Rect area;
    int screen = -1;
};

// Walks up from `window` to the child of the root. The top-level is the first window on
// the way that a window manager has marked with WM_STATE (our client, not its frame),
// else the child of the root (no window manager). Bad ids give top = 0.
Owner FindOwner(Display* display, Window window) {
    Owner owner;
    if (window == 0) return owner;
    // Held until the function returns, and it owns the global trap lock, which is not recursive.
    // Nothing called from here may create another ErrorTrap, or the thread would block on itself.
    ErrorTrap trap(display);
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> chain;
    Window current = window;
    Window root_of_owner = 0;
    // Collects the path upwards, innermost window first. The limit of 64 levels keeps the walk
    // finite even if the tree is being rearranged by other clients meanwhile.
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        const int ok = XQueryTree(display, current, &root, &parent, &children, &count);
        if (children) XFree(children);
        if (!ok || trap.Finish() != 0) return owner;
        // A root passed as owner leaves the chain empty, so the default Owner is returned and the
        // dialog is centred on the default screen without a transient hint.
        if (current == root) break;  // the owner is the root itself
        chain.push_back(current);
        root_of_owner = root;
        if (parent == root || parent == 0) break;
        current = parent;
    }
    if (chain.empty()) return owner;
    // The outermost window is the fallback and the loop below replaces it when it finds a marked
    // one. For a chain of control 3, client 2, frame 1 this starts with 1, then settles on 2 if
    // that carries WM_STATE.
    owner.top = chain.back();
    for (Window w : chain) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int r = XGetWindowProperty(display, w, wm_state, 0, 2, False, AnyPropertyType, &type,
                                         &format, &items, &after, &data);
        if (data) XFree(data);
        // A missing property is still reported as Success, with type None (0), so the type is what
        // tells whether WM_STATE is there.
        if (r == Success && type != 0) {
            owner.top = w;
            break;
        }
    }
    XWindowAttributes attrs{};
    // The trap keeps its first error for its whole life, so this also catches a window of the
    // chain that vanished during the property loop. In that case `top` goes back to 0 and the
    // dialog is shown as if it had no owner.
    if (XGetWindowAttributes(display, owner.top, &attrs) && trap.Finish() == 0) {
        owner.screen = XScreenNumberOfScreen(attrs.screen);
        Window child;
        int x = 0, y = 0;
        // attrs.x and attrs.y are relative to the parent, which may be a window manager's frame,
        // so the window's origin is translated to root coordinates instead. Layout needs those to
        // centre the dialog.
        if (attrs.map_state == IsViewable &&
            XTranslateCoordinates(display, owner.top, root_of_owner, 0, 0, &x, &y, &child) &&
            trap.Finish() == 0) {
            owner.placed = true;
            owner.area = {x, y, attrs.width, attrs.height};
        }
    } else {
        owner.top = 0;
    }
    trap.Finish();
    return owner;
}

class Dialog {
public:
    Dialog(Display* display, const Owner& owner, const std::u32string& body,
           const std::u32string& caption)
        : display_(display),
          screen_(owner.screen >= 0 ? owner.screen : DefaultScreen(display)),
          font_(display, screen_) {
        // Layout must come first: Create passes the size and position it computes to the window,
        // the size hints and the pixmap.
        Layout(body, owner);
        Create(owner, caption);
    }
    ~Dialog() {
        // Each resource is tested because Create can return before making the later ones. The
        // XftDraw refers to buffer_, so it goes before the pixmap; font_ is a member and closes
        // after this body, while the display is still open.
        if (draw_) XftDrawDestroy(draw_);
        if (text_colour_ok_)
            XftColorFree(display_, DefaultVisual(display_, screen_),
                         DefaultColormap(display_, screen_), &text_colour_);
        if (gc_) XFreeGC(display_, gc_);
        if (buffer_) XFreePixmap(display_, buffer_);
        if (window_) XDestroyWindow(display_, window_);
    }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    bool ok() const { return window_ != 0; }

    // Handles one event; true when the dialog is dismissed.
    bool Handle(const XEvent& e) {
        switch (e.type) {
            case Expose:
                // The server sends one Expose per damaged rectangle, with `count` telling how many
                // follow. Since Show copies the whole buffer, waiting for the last one saves
                // repeated copies.
                if (e.xexpose.count == 0) Show();
                break;
            case MapNotify:
                TakeFocus();
                break;
            case FocusIn:
            case FocusOut:
                // Focus changes caused by a keyboard grab starting or ending are ignored, so a
                // window manager's shortcut does not make the focus ring blink.
                if (e.xfocus.mode == NotifyNormal || e.xfocus.mode == NotifyWhileGrabbed) {
                    focused_ = e.type == FocusIn;
                    Redraw();
                }
                break;
            case KeyPress: {
                // Index 0 is the unshifted symbol of the key, so Shift or Caps Lock does not
                // change the result.
                const KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0);
                return key == XK_Return || key == XK_KP_Enter || key == XK_space ||
                       key == XK_Escape;
            }
            case ButtonPress:
                if (e.xbutton.button == Button1 && button_.Contains(e.xbutton.x, e.xbutton.y)) {
                    // Pressing does not dismiss yet. The button stays armed until release, and the
                    // implicit pointer grab keeps motion and release coming here even when the
                    // pointer leaves the window.
                    armed_ = true;
                    SetPressed(true);
                }
                break;
            case MotionNotify:
                // Motion is selected with Button1MotionMask, so it arrives during a drag. Leaving
                // the button lifts it and coming back presses it again, while armed_ stays true.
                if (armed_) SetPressed(button_.Contains(e.xmotion.x, e.xmotion.y));
                break;
            case ButtonRelease:
                if (e.xbutton.button == Button1 && armed_) {
                    armed_ = false;
                    SetPressed(false);
                    // The release position decides: press on OK, drag off and let go, and the box
                    // stays open.
                    return button_.Contains(e.xbutton.x, e.xbutton.y);
                }
                break;
            case ClientMessage:
                // A window manager's close button arrives as this message, because Create
                // registered WM_DELETE_WINDOW; it counts as dismissal just like OK.
                return e.xclient.message_type == wm_protocols_ && e.xclient.format == 32 &&
                       static_cast<Atom>(e.xclient.data.l[0]) == wm_delete_;
            default:
                break;
        }
        return false;
    }

    // Hands the keyboard back to where it was, if the dialog still has it.
    void RestoreFocus() {
        if (!had_focus_before_) return;
        // The window that had the focus may have been destroyed or hidden while the box was up.
        // Setting the focus to it then raises an X error, which the trap absorbs.
        ErrorTrap trap(display_);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        // If the user has moved the focus elsewhere in the meantime, it is left there. This has to
        // run before the dialog's window is destroyed, since it compares against window_.
        if (focus == window_)
            XSetInputFocus(display_, previous_focus_, previous_revert_, CurrentTime);
        trap.Finish();
    }

private:
    void Layout(const std::u32string& body, const Owner& owner) {
        const int screen_w = DisplayWidth(display_, screen_);
        const int screen_h = DisplayHeight(display_, screen_);
        // On a screen 1920 wide this gives 520; on one 400 wide, 400 - 40 - 40 = 320. The lower
        // bound of 100 keeps the wrap width positive on tiny screens.
        const int max_text = std::max(100, std::min(kMaxTextWidth, screen_w - 2 * kPad - 40));
        line_height_ = font_.height() + 3;

        const int button_h = std::max(26, font_.height() + 10);
        const int footer_h = button_h + 2 * kFooterPad;
        // Limits the text so the box fits the screen height. With a font height of 13,
        // line_height_ is 16 and the footer 48, so a screen 1080 high allows (1080 - 48 - 40 - 60)
        // / 16 = 58 lines.
        const int max_lines = std::max(1, (screen_h - footer_h - 2 * kPad - 60) / line_height_);

        // Works on a copy so that trailing newlines can be dropped; otherwise a body such as
        // "Failed\n\n" could end in blank lines that enlarge the box.
        std::u32string text = body;
        while (!text.empty() && text.back() == U'\n') text.pop_back();
        lines_ = WrapText(text, max_text, static_cast<size_t>(max_lines),
                          [this](const std::u32string& s) { return font_.Width(s); });
        int text_w = 0;
        for (const auto& line : lines_) text_w = std::max(text_w, font_.Width(line));

        const int button_w = std::max(kMinButtonWidth, font_.Width(U"OK") + 32);
        width_ = std::max({kMinWidth, text_w + 2 * kPad, button_w + 2 * kFooterPad});
        // line_height_ includes a gap of 3 pixels, which the last line does not need. Three lines
        // of 16 give 40 + 48 - 3 = 85.
        body_h_ = 2 * kPad + static_cast<int>(lines_.size()) * line_height_ - 3;
        height_ = body_h_ + footer_h;
        // The button sits at the bottom right. In a 300-pixel dialog with a body 85 high, an
        // 88-pixel button starts at x = 300 - 11 - 88 = 201 and y = 85 + 11 = 96.
        button_ = {width_ - kFooterPad - button_w, body_h_ + kFooterPad, button_w, button_h};

        const Rect over = owner.placed ? owner.area : Rect{0, 0, screen_w, screen_h};
        // Keeps the dialog on the screen when the owner is near or beyond an edge. The inner max
        // matters when the dialog is wider than the screen: std::clamp requires its upper bound
        // not to be below the lower one, so the position becomes 0.
        x_ = std::clamp(over.x + (over.w - width_) / 2, 0, std::max(0, screen_w - width_));
        y_ = std::clamp(over.y + (over.h - height_) / 2, 0, std::max(0, screen_h - height_));
    }

    // X colour channels have 16 bits; multiplying by 0x101 repeats the byte, so 0xF0 becomes
    // 0xF0F0 and 0xFF becomes full intensity 0xFFFF.
    unsigned long Pixel(unsigned long rgb) const {
        XColor c{};
        c.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 0x101);
        c.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 0x101);
        c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
        if (XAllocColor(display_, DefaultColormap(display_, screen_), &c)) return c.pixel;
        // When the colormap has no room, the average brightness picks black or white. The border
        // 0x0078D7 averages 111 and turns black, while the pressed face 0xCCE4F7 averages 226 and
        // turns white, so the dark text stays legible on it.
        const int grey =
            static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
        return grey >= 128 ? WhitePixel(display_, screen_) : BlackPixel(display_, screen_);
    }

    // `count` is in elements, not bytes. For format 32 Xlib reads an array of C longs, even where
    // long has 64 bits, so callers must pass Atom or long data and not uint32_t.
    void SetProperty(const char* name, Atom type, int format, const void* data, size_t count) {
        XChangeProperty(display_, window_, XInternAtom(display_, name, False), type, format,
                        PropModeReplace, static_cast<const unsigned char*>(data),
                        static_cast<int>(count));
    }

    void Create(const Owner& owner, const std::u32string& caption) {
        const Window root = RootWindow(display_, screen_);
        XSetWindowAttributes attrs{};
        attrs.background_pixel = Pixel(kBodyColour);
        attrs.border_pixel = BlackPixel(display_, screen_);
        attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                           Button1MotionMask | StructureNotifyMask | FocusChangeMask;
        window_ = XCreateWindow(display_, root, x_, y_, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
        // The remaining handles stay zero here; ok() then reports false and RunDialog returns
        // without entering the loop.
        if (!window_) return;

        // Title: WM_NAME is Latin-1 (STRING), _NET_WM_NAME UTF-8.
        const std::string latin1 = ToLatin1(caption), utf8 = ToUtf8(caption);
        const Atom utf8_string = XInternAtom(display_, "UTF8_STRING", False);
        SetProperty("WM_NAME", XA_STRING, 8, latin1.data(), latin1.size());
        SetProperty("WM_ICON_NAME", XA_STRING, 8, latin1.data(), latin1.size());
        SetProperty("_NET_WM_NAME", utf8_string, 8, utf8.data(), utf8.size());
        SetProperty("_NET_WM_ICON_NAME", utf8_string, 8, utf8.data(), utf8.size());

        std::string res_name = program_invocation_short_name ? program_invocation_short_name : "";
        if (res_name.empty()) res_name = "dialog";
        // The class is the instance name with an ASCII lower-case first letter raised, so "dialog"
        // gives "Dialog". The fallback above guarantees that res_class[0] is a real character.
        std::string res_class = res_name;
        if (res_class[0] >= 'a' && res_class[0] <= 'z')
            res_class[0] = static_cast<char>(res_class[0] - 32);
        XClassHint class_hint{res_name.data(), res_class.data()};
        XSetClassHint(display_, window_, &class_hint);

        // Ties the dialog to the owner's top-level, which window managers use to keep it above
        // that window. It is skipped when FindOwner found none.
        if (owner.top) XSetTransientForHint(display_, window_, owner.top);

        const Atom dialog = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        SetProperty("_NET_WM_WINDOW_TYPE", XA_ATOM, 32, &dialog, 1);
        const Atom modal = XInternAtom(display_, "_NET_WM_STATE_MODAL", False);
        // Writing the state directly works because the window is not mapped yet; once it is, a
        // window manager expects state changes as requests sent to the root.
        SetProperty("_NET_WM_STATE", XA_ATOM, 32, &modal, 1);

        wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &wm_delete_, 1);

        XSizeHints size{};
        size.flags = PPosition | PSize | PMinSize | PMaxSize;
        size.x = x_;
        size.y = y_;
        // Equal minimum and maximum sizes ask the window manager for a fixed size. The dialog
        // relies on this, as buffer_ is allocated once and no event handler lays the content out
        // again.
        size.width = size.min_width = size.max_width = width_;
        size.height = size.min_height = size.max_height = height_;
        XSetWMNormalHints(display_, window_, &size);

        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(display_, window_, &hints);

        // Drawing goes to a pixmap first, so a redraw never flickers.
        buffer_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_),
                                static_cast<unsigned>(DefaultDepth(display_, screen_)));
        // One GC serves fills, core text, dots and the final copy, so its foreground is whatever
        // the last caller set. XCopyArea needs pixmap and window of the same depth; both use that
        // of the root.
        gc_ = XCreateGC(display_, buffer_, 0, nullptr);
        Visual* visual = DefaultVisual(display_, screen_);
        const Colormap colormap = DefaultColormap(display_, screen_);
        if (font_.antialiased()) draw_ = XftDrawCreate(display_, buffer_, visual, colormap);
        XRenderColor text{};
        text.red = static_cast<unsigned short>((kTextColour >> 16 & 0xFF) * 0x101);
        text.green = static_cast<unsigned short>((kTextColour >> 8 & 0xFF) * 0x101);
        text.blue = static_cast<unsigned short>((kTextColour & 0xFF) * 0x101);
        text.alpha = 0xFFFF;
        // The outcome is kept so that the destructor frees the colour only if it was allocated.
        text_colour_ok_ = XftColorAllocValue(display_, visual, colormap, &text, &text_colour_) != 0;
        body_pixel_ = attrs.background_pixel;
        footer_pixel_ = Pixel(kFooterColour);
        rule_pixel_ = Pixel(kRuleColour);
        text_pixel_ = Pixel(kTextColour);
        face_pixel_ = Pixel(kFaceColour);
        pressed_face_pixel_ = Pixel(kPressedFaceColour);
        border_pixel_ = Pixel(kBorderColour);
        pressed_border_pixel_ = Pixel(kPressedBorderColour);

        // Taken before the window is mapped, because afterwards the dialog itself may hold the
        // focus. The saved value can also be PointerRoot, which is nonzero and is restored like a
        // window.
        Window focus = 0;
        XGetInputFocus(display_, &focus, &previous_revert_);
        previous_focus_ = focus;
        had_focus_before_ = focus != 0;

        // Fills the buffer before mapping, so that the first Expose already has a finished picture
        // to copy.
        Redraw();
        XMapRaised(display_, window_);
    }

    // Bare servers have no window manager to hand out the focus; take it on MapNotify.
    void TakeFocus() {
        // The window may have stopped being viewable by the time the request is processed, and the
        // server answers that with BadMatch. The trap keeps this from ending the process.
        ErrorTrap trap(display_);
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        trap.Finish();
    }

    void SetPressed(bool pressed) {
        // Motion events arrive in bursts during a drag; this check limits redrawing to the moments
        // when the pointer crosses the button's edge.
        if (pressed == pressed_) return;
        pressed_ = pressed;
        Redraw();
    }

    void Fill(unsigned long pixel, int x, int y, int w, int h) {
        XSetForeground(display_, gc_, pixel);
        XFillRectangle(display_, buffer_, gc_, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }

    void Redraw() {
        if (!buffer_ || !gc_) return;
        Fill(body_pixel_, 0, 0, width_, body_h_);
        Fill(footer_pixel_, 0, body_h_, width_, height_ - body_h_);
        Fill(rule_pixel_, 0, body_h_, width_, 1);

        // The fills above left their own colour in the GC, and core text is drawn in the GC's
        // foreground. Xft text uses text_colour_ instead.
        XSetForeground(display_, gc_, text_pixel_);
        int baseline = kPad + font_.ascent();
        for (const auto& line : lines_) {
            font_.Draw(buffer_, draw_, gc_, text_colour_, kPad, baseline, line);
            baseline += line_height_;
        }

        // The OK button: a face with a border in the default-button colour, its corners cut
        // by a pixel; pressed, a darker face; with the keyboard focus, a dotted ring inside.
        const Rect& b = button_;
        // Two overlapping rectangles, one a pixel narrower on each side and the other a pixel
        // shorter at top and bottom, cover the button except its four corner pixels, which keep
        // the footer colour. The face, inset by 2, leaves a border 2 pixels thick.
        Fill(pressed_ ? pressed_border_pixel_ : border_pixel_, b.x + 1, b.y, b.w - 2, b.h);
        Fill(pressed_ ? pressed_border_pixel_ : border_pixel_, b.x, b.y + 1, b.w, b.h - 2);
        Fill(pressed_ ? pressed_face_pixel_ : face_pixel_, b.x + 2, b.y + 2, b.w - 4, b.h - 4);
        Fill(pressed_ ? pressed_border_pixel_ : border_pixel_, b.x + 1, b.y + 1, 1, 1);
        Fill(pressed_ ? pressed_border_pixel_ : border_pixel_, b.x + b.w - 2, b.y + 1, 1, 1);
        Fill(pressed_ ? pressed_border_pixel_ : border_pixel_, b.x + 1, b.y + b.h - 2, 1, 1);
        Fill(pressed_ ? pressed_border_pixel_ : border_pixel_, b.x + b.w - 2, b.y + b.h - 2, 1, 1);
        if (focused_) {
            XSetForeground(display_, gc_, text_pixel_);
            // Drawing every second pixel makes the dots. The far edges use -5 to mirror the inset
            // of 4: in a button 26 high the rows are 4 and 21, each with four pixels outside it.
            for (int x = b.x + 4; x < b.x + b.w - 4; x += 2) {
                XDrawPoint(display_, buffer_, gc_, x, b.y + 4);
                XDrawPoint(display_, buffer_, gc_, x, b.y + b.h - 5);
            }
            for (int y = b.y + 4; y < b.y + b.h - 4; y += 2) {
                XDrawPoint(display_, buffer_, gc_, b.x + 4, y);
                XDrawPoint(display_, buffer_, gc_, b.x + b.w - 5, y);
            }
        }
        const std::u32string label = U"OK";
        const int label_x = b.x + (b.w - font_.Width(label)) / 2;
        // Centres the full font height and then moves down by the ascent, because Draw expects a
        // baseline and not the top of the text.
        const int label_y = b.y + (b.h - font_.height()) / 2 + font_.ascent();
        XSetForeground(display_, gc_, text_pixel_);
        font_.Draw(buffer_, draw_, gc_, text_colour_, label_x, label_y, label);
        Show();
    }

    void Show() {
        if (!buffer_ || !gc_) return;
        XCopyArea(display_, buffer_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
                  static_cast<unsigned>(height_), 0, 0);
    }

    Display* display_;
    int screen_;
    // Must stay declared after display_ and screen_: members are initialised in declaration order,
    // and the font is opened with both.
    Font font_;
    std::vector<std::u32string> lines_;
    int line_height_ = 16;
    int width_ = 0, height_ = 0, body_h_ = 0, x_ = 0, y_ = 0;
    Rect button_;

    Window window_ = 0;
    Pixmap buffer_ = 0;
    GC gc_ = nullptr;
    XftDraw* draw_ = nullptr;
    XftColor text_colour_{};
    bool text_colour_ok_ = false;
    unsigned long body_pixel_ = 0, footer_pixel_ = 0, rule_pixel_ = 0, text_pixel_ = 0;
    unsigned long face_pixel_ = 0, pressed_face_pixel_ = 0, border_pixel_ = 0,
                  pressed_border_pixel_ = 0;
    Atom wm_protocols_ = 0, wm_delete_ = 0;

    Window previous_focus_ = 0;
    int previous_revert_ = RevertToPointerRoot;
    bool had_focus_before_ = false;
    bool focused_ = false;
    bool armed_ = false;  // button 1 went down on OK
    bool pressed_ = false;
};

// A connection that dies while the dialog is up. The process-wide IO error handler is
// swapped for one that returns for our connection (Xlib's default prints and exits) and
// hands other connections to the handler from before; then the per-connection exit
// handler (libX11 1.7+) marks the dialog lost instead of exiting, and the event loop
// stops touching the display. With an older Xlib the process exits, as before.
#ifdef TT_X11_HAVE_IO_ERROR_EXIT_HANDLER
Display* g_box_display = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;

int OnIoError(Display* display) {
    // Returning instead of exiting lets Xlib go on to the exit handler registered for this
    // display, which is OnConnectionLost.
    if (display == g_box_display) return 0;
    return g_previous_io_handler ? g_previous_io_handler(display) : 0;
}

// `lost` points to the flag in ShowMessageBox, which RunDialog checks after the Xlib calls of its
// loop.
void OnConnectionLost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

class ConnectionWatch {
public:
    ConnectionWatch(Display* display, bool* lost) {
        g_box_display = display;
        g_previous_io_handler = XSetIOErrorHandler(OnIoError);
        XSetIOErrorExitHandler(display, OnConnectionLost, lost);
    }
    ~ConnectionWatch() {
        XSetIOErrorHandler(g_previous_io_handler);
        g_box_display = nullptr;
    }
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;
};
#else
class ConnectionWatch {
public:
    // Does nothing in this configuration, so the flag stays false and the loop's tests of it have
    // no effect.
    ConnectionWatch(Display*, bool*) {}
};
#endif

// Shows the dialog and blocks in its event loop until it is dismissed or the connection
// is lost.
void RunDialog(Display* display, unsigned long owner_window, const std::u32string& body,
               const std::u32string& caption, const bool* lost) {
    // The trap inside FindOwner has released its lock by the time this returns, so the dialog can
    // set its own traps later.
    const Owner owner = FindOwner(display, owner_window);
    Dialog dialog(display, owner, body, caption);
    if (!dialog.ok()) return;
    bool done = false;
    while (!done && !*lost) {
        // XPending comes before poll for two reasons: it flushes the queued drawing requests, and
        // it finds events Xlib has already read from the socket, for which poll would not wake up.
        if (XPending(display) == 0) {
            if (*lost) break;
            // Waits for the server; the timeout only bounds how long a missed wake-up costs.
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            // A signal merely restarts the loop; other poll failures end the dialog, as waiting
            // would no longer work.
            if (poll(&p, 1, 1000) < 0 && errno != EINTR) break;
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        // XNextEvent can return because the connection broke, without having filled in `e`, so the
        // flag is checked again before the event is used.
        if (!*lost) done = dialog.Handle(e);
    }
    if (!*lost) dialog.RestoreFocus();
}

}  // namespace

void ShowMessageBox(unsigned long owner_window, const char* body, const char* caption) {
    const char* body_text = body ? body : "";
    const char* caption_text = caption ? caption : "";
    // The line a platform's debug output would carry, before the box blocks; without a
    // display it is all the user gets.
    fprintf(stderr, "%s: %s\n", caption_text, body_text);
    fflush(stderr);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    bool lost = false;
    // Lives until the end of the function, past XCloseDisplay, so the replaced handler also covers
    // a connection that breaks during clean-up. `lost` is declared earlier and therefore outlives
    // it.
    const ConnectionWatch watch(display, &lost);
    RunDialog(display, owner_window, DecodeText(body_text, kMaxChars),
              DecodeText(caption_text, 256), &lost);
    // After a lost connection this only frees Xlib's memory: requests go nowhere.
    XCloseDisplay(display);
}

}  // namespace x11
