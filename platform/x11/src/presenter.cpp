// Frame presenter: an own display connection that converts finished R5G6B5 frames to the
// window's visual and puts them at (0, 0), through a MIT-SHM image when the server takes
// one (local displays), else through XPutImage; only the changed part when the caller
// knows it. On the same connection it follows whether the window can be seen: its own
// map, visibility and expose events, and the map and _NET_WM_STATE changes of its
// parents up to the root (the window manager's frame included). A frame costs no round
// trip: the server's ShmCompletion event, read with the next frame's events, says it
// has copied the shared image, and its errors are read with the events as well.
// Our headers come first: Xlib defines macros (Status, None, Bool) that clash with them.
#include "x11/x11.h"
#include "convert.h"
#include "error_trap.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#ifdef TT_X11_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif
#undef Status

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace x11 {

struct Presenter {
    Display* display = nullptr;
    Window window = 0;
    int width = 0;
    int height = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    bool use_shm = false;
    XShmSegmentInfo shm{};
    bool shm_attached = false;
    uint8_t* heap_pixels = nullptr;  // the image's buffer without MIT-SHM
    FrameConverter converter;
    double refresh_rate = 60.0;
    bool lost = false;  // the window went away; frames are dropped from then on
    int bytes_per_pixel = 0;
    // What the window shows: viewable (it and its parents mapped), fully covered, hidden
    // by the window manager; and whether the next frame must go whole.
    bool viewable = true;
    bool covered = false;
    bool wm_hidden = false;
    bool send_whole = true;
    // The last shared-image put asked for a ShmCompletion event that has not been read:
    // the server may still be reading the segment. And whether the events were read
    // since the last frame was sent (WindowShown before PrepareFrame).
    int completion_type = -1;
    bool awaiting_completion = false;
    bool events_read = false;
    // What PrepareFrame converted and SendFrame puts: the rectangles, or the whole image.
    std::vector<Rect> to_put;
    bool put_whole = false;
    std::vector<Window> parents;  // watched for map and property changes, root excluded
    Atom net_wm_state = 0;
    Atom net_wm_state_hidden = 0;
};

namespace {

constexpr int kMaxSide = 32767;  // X coordinates are 16-bit

// TT_X11_NO_SHM=1 forces the XPutImage path (tests use it to cover the fallback).
bool ShmDisabled() {
    const char* v = getenv("TT_X11_NO_SHM");
    return v && *v && strcmp(v, "0") != 0;
}

void ReleaseShm(Presenter& p) {
    if (p.shm_attached) {
        XShmDetach(p.display, &p.shm);
        XSync(p.display, False);
        p.shm_attached = false;
    }
    if (p.shm.shmaddr && p.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(p.shm.shmaddr);
    p.shm.shmaddr = nullptr;
    if (p.image) {
        p.image->data = nullptr;
        XDestroyImage(p.image);
        p.image = nullptr;
    }
    p.use_shm = false;
}

// XShmCreateImage -> shmget -> shmat -> XShmAttach (+ XSync under a trap), then
// IPC_RMID at once so the segment goes away with the last detach even after a crash.
bool CreateShmImage(Presenter& p, Visual* visual, int depth) {
    if (ShmDisabled() || !XShmQueryExtension(p.display)) return false;
    p.image =
        XShmCreateImage(p.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &p.shm,
                        static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
    if (!p.image) return false;
    const size_t size =
        static_cast<size_t>(p.image->bytes_per_line) * static_cast<size_t>(p.height);
    p.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (p.shm.shmid < 0) {
        ReleaseShm(p);
        return false;
    }
    p.shm.shmaddr = static_cast<char*>(shmat(p.shm.shmid, nullptr, 0));
    if (p.shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(p.shm.shmid, IPC_RMID, nullptr);
        p.shm.shmaddr = nullptr;
        ReleaseShm(p);
        return false;
    }
    p.image->data = p.shm.shmaddr;
    p.shm.readOnly = False;
    int error;
    {
        ErrorTrap trap(p.display);
        const Bool attached = XShmAttach(p.display, &p.shm);
        error = trap.Finish();
        p.shm_attached = attached && error == 0;
    }
    shmctl(p.shm.shmid, IPC_RMID, nullptr);
    if (!p.shm_attached) {
        ReleaseShm(p);
        return false;
    }
    p.use_shm = true;
    return true;
}

bool CreateHeapImage(Presenter& p, Visual* visual, int depth) {
    p.image = XCreateImage(p.display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                           static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), 32, 0);
    if (!p.image) return false;
    const size_t size =
        static_cast<size_t>(p.image->bytes_per_line) * static_cast<size_t>(p.height);
    p.heap_pixels = static_cast<uint8_t*>(calloc(size, 1));
    if (!p.heap_pixels) return false;
    p.image->data = reinterpret_cast<char*>(p.heap_pixels);
    return true;
}

// The refresh rate of the RandR CRTC showing the window's centre (or the first active one),
// from its mode line; the screen configuration's rate when there is no mode line.
double QueryRefreshRate(Display* display, Window root, int cx, int cy) {
#ifdef TT_X11_HAVE_XRANDR
    int event_base, error_base, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base) ||
        !XRRQueryVersion(display, &major, &minor))
        return 0;
    double rate = 0;
    if (major > 1 || (major == 1 && minor >= 2)) {
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root)) {
            for (int i = 0; i < res->ncrtc; ++i) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, res->crtcs[i]);
                if (!crtc) continue;
                const bool inside = cx >= crtc->x && cy >= crtc->y &&
                                    cx < crtc->x + static_cast<int>(crtc->width) &&
                                    cy < crtc->y + static_cast<int>(crtc->height);
                for (int m = 0; crtc->mode != 0 && m < res->nmode; ++m) {
                    const XRRModeInfo& mode = res->modes[m];
                    if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0) continue;
                    double v_total = mode.vTotal;
                    if (mode.modeFlags & RR_DoubleScan) v_total *= 2;
                    if (mode.modeFlags & RR_Interlace) v_total /= 2;
                    const double r = static_cast<double>(mode.dotClock) / (mode.hTotal * v_total);
                    if (r > 0 && (inside || rate == 0)) rate = r;
                }
                XRRFreeCrtcInfo(crtc);
                if (inside && rate > 0) break;
            }
            XRRFreeScreenResources(res);
        }
    }
    if (rate <= 0) {
        if (XRRScreenConfiguration* config = XRRGetScreenInfo(display, root)) {
            rate = XRRConfigCurrentRate(config);
            XRRFreeScreenConfigInfo(config);
        }
    }
    return rate;
#else
    (void)display, (void)root, (void)cx, (void)cy;
    return 0;
#endif
}

// Selects the events that tell whether the window is seen, on it and on each parent
// (found again after a reparenting). Parents belong to other clients and may go at any
// moment: the trap keeps that from being an error.
void WatchWindow(Presenter& p) {
    ErrorTrap trap(p.display, false);
    XSelectInput(p.display, p.window, StructureNotifyMask | VisibilityChangeMask | ExposureMask);
    for (Window w : p.parents) XSelectInput(p.display, w, NoEventMask);
    p.parents.clear();
    Window w = p.window;
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(p.display, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == 0 || parent == root) break;
        XSelectInput(p.display, parent, StructureNotifyMask | PropertyChangeMask);
        try {
            p.parents.push_back(parent);
        } catch (const std::bad_alloc&) {
            break;
        }
        w = parent;
    }
    trap.Finish();
}

bool HasHiddenState(Presenter& p, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool hidden = false;
    if (XGetWindowProperty(p.display, w, p.net_wm_state, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            hidden = hidden || atoms[i] == p.net_wm_state_hidden;
    }
    if (data) XFree(data);
    return hidden;
}

// Asks the server what the window shows now (after a map, unmap or state change).
void QueryShown(Presenter& p) {
    ErrorTrap trap(p.display, false);
    XWindowAttributes attrs{};
    const bool ok = XGetWindowAttributes(p.display, p.window, &attrs) != 0;
    bool hidden = HasHiddenState(p, p.window);
    for (Window w : p.parents) hidden = HasHiddenState(p, w) || hidden;
    if (trap.Finish() != 0 && !ok) {
        p.lost = true;
        return;
    }
    p.viewable = ok && attrs.map_state == IsViewable;
    p.wm_hidden = hidden;
}

// Reads the events that have arrived; asks the server only when one changed something.
// Every request on the connection is ours, so its traps need no opening round trip, and
// an error that comes in with the events (a put into a window that has gone) is ours.
void ReadEvents(Presenter& p) {
    bool query = false, rewatch = false;
    {
        ErrorTrap trap(p.display, false);
        while (!p.lost && XPending(p.display) > 0) {
            XEvent e;
            XNextEvent(p.display, &e);
            if (e.type == p.completion_type) {
                p.awaiting_completion = false;
                continue;
            }
            switch (e.type) {
                case Expose:
                    p.send_whole = true;
                    break;
                case VisibilityNotify:
                    if (e.xvisibility.window == p.window) {
                        p.covered = e.xvisibility.state == VisibilityFullyObscured;
                        p.send_whole = true;
                    }
                    break;
                case DestroyNotify:
                    if (e.xdestroywindow.window == p.window) p.lost = true;
                    query = true;
                    break;
                case ReparentNotify:
                    rewatch = true;
                    query = true;
                    break;
                case MapNotify:
                case UnmapNotify:
                    query = true;
                    break;
                case PropertyNotify:
                    if (e.xproperty.atom == p.net_wm_state) query = true;
                    break;
                default:
                    break;
            }
        }
        if (trap.Collect() != 0) p.lost = true;
    }
    if (p.lost) return;
    if (rewatch) WatchWindow(p);
    if (query) QueryShown(p);
}

// Waits until the server has handled every request sent so far: the shared image is
// free again. The events that came meanwhile stay queued for the next ReadEvents.
void Settle(Presenter& p) {
    ErrorTrap trap(p.display, false);
    if (trap.Finish() != 0) p.lost = true;
    p.awaiting_completion = false;
}

}  // namespace

Status CreatePresenter(unsigned long window, int width, int height, Presenter** out) {
    if (!out) return Status::NotAvailable;
    *out = nullptr;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || window == 0)
        return Status::NotAvailable;

    Presenter* p = new (std::nothrow) Presenter;
    if (!p) return Status::OutOfMemory;
    p->display = XOpenDisplay(nullptr);
    if (!p->display) {
        delete p;
        return Status::NoDisplay;
    }
    p->window = window;
    p->width = width;
    p->height = height;

    XWindowAttributes attrs{};
    Window child;
    int root_x = 0, root_y = 0;
    bool ok;
    {
        ErrorTrap trap(p->display);
        ok = XGetWindowAttributes(p->display, p->window, &attrs) != 0 && trap.Finish() == 0;
        if (ok)
            ok = XTranslateCoordinates(p->display, p->window, attrs.root, 0, 0, &root_x, &root_y,
                                       &child) != 0 &&
                 trap.Finish() == 0;
    }
    Status status = Status::NotAvailable;
    if (ok && attrs.screen && attrs.visual && WidthOfScreen(attrs.screen) >= width &&
        HeightOfScreen(attrs.screen) >= height &&
        (attrs.visual->c_class == TrueColor || attrs.visual->c_class == DirectColor)) {
        if (CreateShmImage(*p, attrs.visual, attrs.depth) ||
            CreateHeapImage(*p, attrs.visual, attrs.depth)) {
            PixelLayout layout;
            layout.red_mask = static_cast<uint32_t>(p->image->red_mask);
            layout.green_mask = static_cast<uint32_t>(p->image->green_mask);
            layout.blue_mask = static_cast<uint32_t>(p->image->blue_mask);
            layout.bits_per_pixel = p->image->bits_per_pixel;
            layout.msb_first = p->image->byte_order == MSBFirst;
            switch (p->converter.Init(layout)) {
                case FrameConverter::Result::Ok:
                    status = Status::Ok;
                    break;
                case FrameConverter::Result::OutOfMemory:
                    status = Status::OutOfMemory;
                    break;
                case FrameConverter::Result::Unsupported:
                    break;
            }
        } else if (p->image) {
            status = Status::OutOfMemory;  // the image exists, its pixels could not be allocated
        }
    }
    if (status == Status::Ok) {
        p->gc = XCreateGC(p->display, p->window, 0, nullptr);
        if (!p->gc) status = Status::OutOfMemory;
    }
    if (status != Status::Ok) {
        DestroyPresenter(p);
        return status;
    }
    const double rate =
        QueryRefreshRate(p->display, attrs.root, root_x + width / 2, root_y + height / 2);
    if (rate > 0) p->refresh_rate = rate;
    p->bytes_per_pixel = p->image->bits_per_pixel / 8;
    p->net_wm_state = XInternAtom(p->display, "_NET_WM_STATE", False);
    p->net_wm_state_hidden = XInternAtom(p->display, "_NET_WM_STATE_HIDDEN", False);
    if (p->use_shm) p->completion_type = XShmGetEventBase(p->display) + ShmCompletion;
    WatchWindow(*p);
    QueryShown(*p);
    *out = p;
    return Status::Ok;
}

bool WindowShown(Presenter& p) {
    ReadEvents(p);
    p.events_read = true;
    const bool shown = !p.lost && p.viewable && !p.covered && !p.wm_hidden;
    if (!shown) p.send_whole = true;  // what it shows when it comes back is not our frame
    return shown;
}

void PrepareFrame(Presenter& p, const uint16_t* pixels, int pitch, const Rect* changed,
                  size_t count) {
    // The events were read when the caller asked whether the window is shown; news that
    // came since (an Expose) is read with the next frame's.
    if (!p.events_read) ReadEvents(p);
    if (p.lost || !pixels || pitch < p.width) return;
    // The last frame's completion comes long before the next frame as a rule; when the
    // server is slower than that, wait for it before writing into the segment again.
    if (p.awaiting_completion) Settle(p);
    if (p.lost) return;
    const Rect whole = {0, 0, p.width, p.height};
    if (!changed || p.send_whole) {
        changed = &whole;
        count = 1;
    }
    p.send_whole = false;
    for (size_t i = 0; i < count; ++i) {
        Rect r = {std::max(changed[i].x0, 0), std::max(changed[i].y0, 0),
                  std::min(changed[i].x1, p.width), std::min(changed[i].y1, p.height)};
        if (r.x0 >= r.x1 || r.y0 >= r.y1) continue;  // the window shows that part already
        if (p.put_whole) {
            r = whole;  // a list that could not grow: the whole image goes
        } else {
            try {
                p.to_put.push_back(r);
            } catch (const std::bad_alloc&) {
                p.to_put.clear();
                p.put_whole = true;
                r = whole;
            }
        }
        const auto w = static_cast<unsigned>(r.x1 - r.x0), h = static_cast<unsigned>(r.y1 - r.y0);
        uint8_t* dst = reinterpret_cast<uint8_t*>(p.image->data) +
                       static_cast<ptrdiff_t>(r.y0) * p.image->bytes_per_line +
                       static_cast<ptrdiff_t>(r.x0) * p.bytes_per_pixel;
        p.converter.Convert(pixels + static_cast<ptrdiff_t>(r.y0) * pitch + r.x0, pitch,
                            static_cast<int>(w), static_cast<int>(h), dst, p.image->bytes_per_line);
        if (p.put_whole) break;
    }
}

void SendFrame(Presenter& p) {
    p.events_read = false;
    const Rect whole = {0, 0, p.width, p.height};
    const Rect* parts = p.put_whole ? &whole : p.to_put.data();
    const size_t count = p.put_whole ? 1 : p.to_put.size();
    if (!p.lost && count > 0) {
        // The puts' errors come later, with the events that ReadEvents reads under its trap.
        ErrorTrap trap(p.display, false);
        for (size_t i = 0; i < count; ++i) {
            const Rect& r = parts[i];
            const auto w = static_cast<unsigned>(r.x1 - r.x0),
                       h = static_cast<unsigned>(r.y1 - r.y0);
            if (p.use_shm) {
                // The server handles one connection's requests in order: the completion
                // of the frame's last put says it is done with all of them.
                const bool notify = i + 1 == count;
                XShmPutImage(p.display, p.window, p.gc, p.image, r.x0, r.y0, r.x0, r.y0, w, h,
                             notify ? True : False);
                p.awaiting_completion = p.awaiting_completion || notify;
            } else {
                XPutImage(p.display, p.window, p.gc, p.image, r.x0, r.y0, r.x0, r.y0, w, h);
            }
        }
        XFlush(p.display);
        if (trap.Collect() != 0) p.lost = true;
    }
    p.to_put.clear();
    p.put_whole = false;
}

void PresentFrame(Presenter& p, const uint16_t* pixels, int pitch, const Rect* changed,
                  size_t count) {
    PrepareFrame(p, pixels, pitch, changed, count);
    SendFrame(p);
}

void SyncFrames(Presenter& p) {
    Settle(p);
    ReadEvents(p);
}

double RefreshRate(const Presenter& p) { return p.refresh_rate; }

void DestroyPresenter(Presenter* p) {
    if (!p) return;
    if (p->display) {
        Settle(*p);  // the errors of the last puts are caught, not the process's end
        if (p->use_shm) {
            ReleaseShm(*p);
        } else if (p->image) {
            p->image->data = nullptr;
            XDestroyImage(p->image);
        }
        if (p->gc) XFreeGC(p->display, p->gc);
        XCloseDisplay(p->display);
    }
    free(p->heap_pixels);
    delete p;
}

}  // namespace x11
