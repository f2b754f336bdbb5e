// Frame presenter: an own display connection that converts finished R5G6B5 frames to the
// window's visual and puts them at (0, 0), through a MIT-SHM image when the server takes
// one (local displays), else through XPutImage.
// Our headers come first: Xlib defines macros (Status, None, Bool) that clash with them.
#include "x11/x11.h"
#include "convert.h"
#include "error_trap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#ifdef TT_X11_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif
#undef Status

#include <cstdlib>
#include <cstring>
#include <new>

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
  p.image = XShmCreateImage(p.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                            &p.shm, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
  if (!p.image) return false;
  const size_t size = static_cast<size_t>(p.image->bytes_per_line) * static_cast<size_t>(p.height);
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
  const size_t size = static_cast<size_t>(p.image->bytes_per_line) * static_cast<size_t>(p.height);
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
                                 &child) != 0 && trap.Finish() == 0;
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
  const double rate = QueryRefreshRate(p->display, attrs.root, root_x + width / 2, root_y + height / 2);
  if (rate > 0) p->refresh_rate = rate;
  *out = p;
  return Status::Ok;
}

void PresentFrame(Presenter& p, const uint16_t* pixels, int pitch) {
  if (p.lost || !pixels || pitch < p.width) return;
  p.converter.Convert(pixels, pitch, p.width, p.height, reinterpret_cast<uint8_t*>(p.image->data),
                      p.image->bytes_per_line);
  // Every present ends in XSync, so nothing is pending here and the trap needs no
  // opening round trip. XSync after the put means the server has copied the pixels
  // out of the shared segment before we write into it again.
  ErrorTrap trap(p.display, false);
  if (p.use_shm)
    XShmPutImage(p.display, p.window, p.gc, p.image, 0, 0, 0, 0, static_cast<unsigned>(p.width),
                 static_cast<unsigned>(p.height), False);
  else
    XPutImage(p.display, p.window, p.gc, p.image, 0, 0, 0, 0, static_cast<unsigned>(p.width),
              static_cast<unsigned>(p.height));
  if (trap.Finish() != 0) p.lost = true;
}

double RefreshRate(const Presenter& p) { return p.refresh_rate; }

void DestroyPresenter(Presenter* p) {
  if (!p) return;
  if (p->display) {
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
