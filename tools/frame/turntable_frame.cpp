// turntable-frame: draws the program's scene on a headless device, through the
// program's own stages, and writes it as a PNG: one frame at a tick count, a whole turn
// as an animated PNG, a contact sheet of a turn or of several models, or a thumbnail
// for the desktop. See kUsage.
//
// Each model's textures are looked up beside the model file, as when the program runs
// in the model's folder.
#include <d3d9.h>
#include <d3dx9.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "cli.h"
#include "headless_device.h"
#include "png_write.h"
#include "render.h"
#include "scene.h"

namespace {

// Draws models on one headless device and writes the result as a PNG, a contact sheet or an
// animated PNG. Run sets the order: ParseArguments fills Options and settles the defaults, the
// output path is made absolute before DrawModelAt changes folders, and all pictures are held in
// memory until the device is released, then written. The loaded model lives in globals shared with
// the drawing code, so models are loaded, drawn and released one after the other; only the
// compression of a turn's frames is spread over threads. Failures end in exit status 1, bad
// arguments in 2.
const char kUsage[] =
    "usage: turntable-frame [OPTIONS] --out FILE.png [--model FILE | FILE...]\n"
    "       turntable-frame --thumbnail SIZE IN OUT\n"
    "Draws the program's frame without a window and writes it as PNG. The model (default\n"
    "tiger.x) finds its textures beside it.\n"
    "  --ticks N        milliseconds since start: the model is turned by N / 1000 radians\n"
    "  --out FILE       the PNG to write\n"
    "  --model FILE     the X file to draw (files may also follow the options)\n"
    "  --size WxH       the picture's size (default 800x600; a sheet's cell: 200x150)\n"
    "  --fit            frame the model: the camera from its bounding sphere, turning about\n"
    "                   its centre, near and far planes from the sphere, the picture's aspect\n"
    "  --elevation DEG  the camera's height as an angle, -90 to 90 (the program's: 30.96)\n"
    "  --light          a white directional light from the camera over a dim ambient\n"
    "  --background RRGGBB  the clear colour (default 000000)\n"
    "  --transparent    the background gets alpha 0\n"
    "  --allow-missing-textures  draw a subset whose texture does not load untextured\n"
    "  --find-textures  also try a texture name's last path component, any case, beside\n"
    "                   the model\n"
    "  --turn N         N frames evenly over one turn (6283 ms) as one animated PNG\n"
    "  --sheet          a contact sheet: the --turn frames of one model, or one frame of\n"
    "                   each model given; a model that fails gets a crossed-out cell\n"
    "  --columns N      the sheet's columns (default: about a square)\n"
    "  --thumbnail SIZE IN OUT  a framed, lit, transparent picture of IN within SIZE x SIZE\n"
    "                   pixels, missing textures allowed and found, turned by an eighth\n"
    "                   (--ticks 5498) unless --ticks says otherwise: for file managers\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "Exit status: 0 when the picture is written, 1 when a model, a texture or the picture\n"
    "fails (a sheet is still written), 2 for a bad argument.\n";

// Returns the exit status for a bad argument, so a caller can return the call itself. arg is
// quoted right after problem, which is why many texts end in "not"; null leaves it out.
int Usage(const char* problem, const char* arg) {
    if (arg)
        std::fprintf(stderr, "turntable-frame: %s '%s'\n%s", problem, arg, kUsage);
    else
        std::fprintf(stderr, "turntable-frame: %s\n%s", problem, kUsage);
    return 2;
}

// The %c must find nothing: "800x600" fills two fields and passes, "800x600a" fills three and is
// refused. The test of value[0] turns away a leading space or sign, which %u would accept. *w and
// *h may be changed even on failure.
bool ParseSize(const char* value, unsigned* w, unsigned* h) {
    char tail = 0;
    return std::sscanf(value, "%ux%u%c", w, h, &tail) == 2 && *w >= 1 && *h >= 1 && *w <= 8192 &&
           *h <= 8192 && value[0] >= '0' && value[0] <= '9';
}

// Takes exactly six hex digits in either case, without a leading "#", so the value fits 24 bits.
// "ff8000" gives 0xFF8000: red 255, green 128, blue 0. *rgb is written only on success.
bool ParseColour(const char* value, uint32_t* rgb) {
    if (std::strlen(value) != 6) return false;
    uint32_t v = 0;
    for (const char* p = value; *p; ++p) {
        const char c = *p;
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *rgb = v;
    return true;
}

// What the arguments ask for. 0 in width, turn, columns or thumbnail means not given, which works
// because the parser refuses 0 for each of them. 0 is a valid tick count, so ticks needs haveTicks
// beside it.
struct Options {
    unsigned long long ticks = 0;
    bool haveTicks = false;
    // As typed until Run makes it absolute.
    std::string out;
    std::vector<std::string> models;
    unsigned width = 0, height = 0;  // 0: the mode's default
    frame::View view;
    frame::TextureRules textures;
    // Frames in one turn; 0 draws a single frame at ticks.
    unsigned long long turn = 0;
    bool sheet = false;
    unsigned long long columns = 0;
    unsigned long long thumbnail = 0;
};

// -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* o) {
    bool files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument and a lone "-" count as model names, and so does everything after
        // "--", even when it starts with a dash.
        if (files || arg.empty() || arg[0] != '-' || arg == "-") {
            o->models.push_back(arg);
            continue;
        }
        if (arg == "--") {
            files = true;
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("turntable-frame %s\n", TT_TOOLS_VERSION);
            return 0;
        } else if (arg == "--fit") {
            o->view.fit = true;
        } else if (arg == "--light") {
            o->view.light = true;
        } else if (arg == "--transparent") {
            o->view.transparent = true;
        } else if (arg == "--allow-missing-textures") {
            o->textures.allowMissing = true;
        } else if (arg == "--find-textures") {
            o->textures.find = true;
        } else if (arg == "--sheet") {
            o->sheet = true;
        } else if (arg == "--thumbnail") {
            // The three values stand at i + 1 to i + 3, so i + 3 must still be below argc.
            if (i + 3 >= argc) return Usage("--thumbnail takes SIZE IN OUT", nullptr);
            if (!tools::ParseUnsigned(argv[i + 1], 4096, &o->thumbnail) || o->thumbnail == 0)
                return Usage("--thumbnail takes a SIZE from 1 to 4096, not", argv[i + 1]);
            // IN joins the other models, so the check for one model after the loop also catches a
            // further name on the command line.
            o->models.push_back(argv[i + 2]);
            o->out = argv[i + 3];
            i += 3;
        } else if (arg == "--ticks" || arg == "--out" || arg == "--model" || arg == "--size" ||
                   arg == "--elevation" || arg == "--background" || arg == "--turn" ||
                   arg == "--columns") {
            if (i + 1 >= argc) return Usage("a value must follow", argv[i]);
            // Taken whatever it looks like, so that a value may start with a dash, as in
            // "--elevation -20".
            const char* value = argv[++i];
            if (arg == "--ticks") {
                // The limit lets Run narrow the count to uint32_t without loss.
                if (!tools::ParseUnsigned(value, UINT32_MAX, &o->ticks))
                    return Usage("--ticks takes a count from 0 to 4294967295, not", value);
                o->haveTicks = true;
            } else if (arg == "--out") {
                o->out = value;
            } else if (arg == "--model") {
                o->models.push_back(value);
            } else if (arg == "--size") {
                if (!ParseSize(value, &o->width, &o->height))
                    return Usage("--size takes WxH from 1x1 to 8192x8192, not", value);
            } else if (arg == "--elevation") {
                if (!tools::ParseDouble(value, &o->view.elevationDeg) ||
                    std::fabs(o->view.elevationDeg) > 90.0)
                    return Usage("--elevation takes degrees from -90 to 90, not", value);
                o->view.tilt = true;
            } else if (arg == "--background") {
                if (!ParseColour(value, &o->view.background))
                    return Usage("--background takes a colour as RRGGBB, not", value);
            } else if (arg == "--turn") {
                if (!tools::ParseUnsigned(value, 3600, &o->turn) || o->turn == 0)
                    return Usage("--turn takes a frame count from 1 to 3600, not", value);
            } else {
                // Of the names in the condition above only --columns is left here. An option added
                // to that list needs its own branch before this one, or it would be read as a
                // column count.
                if (!tools::ParseUnsigned(value, 1024, &o->columns) || o->columns == 0)
                    return Usage("--columns takes a count from 1 to 1024, not", value);
            }
        } else {
            return Usage("unknown argument", argv[i]);
        }
    }
    // Done after the loop, so the place of --thumbnail among the arguments does not matter: it
    // overrides --size, while a given --ticks is kept.
    if (o->thumbnail) {
        // What a file manager wants: the model whole, shaded, on nothing.
        o->view.fit = o->view.light = o->view.transparent = true;
        o->textures.allowMissing = o->textures.find = true;
        o->width = o->height = unsigned(o->thumbnail);
        // 5498 / 1000 is 5.498 radians, which is a full turn of 6.283 less 0.785, an eighth of a
        // turn.
        if (!o->haveTicks) o->ticks = 5498;  // turned by -pi/4: from the front and one side
        if (o->models.size() != 1 || o->turn || o->sheet)
            return Usage("--thumbnail draws one model alone", nullptr);
    }
    if (o->out.empty()) return Usage("--out FILE.png is needed", nullptr);
    // Filled in after the thumbnail check, and before the checks below that count the models.
    if (o->models.empty()) o->models.push_back("tiger.x");
    if (o->models.size() > 1 && !o->sheet) return Usage("several models need --sheet", nullptr);
    if (o->models.size() > 1 && o->turn) return Usage("--turn draws one model", nullptr);
    // ParseSize sets both sides or the run ends, so the width alone tells whether a size was
    // given.
    if (!o->width) {
        o->width = o->sheet ? 200 : 800;
        o->height = o->sheet ? 150 : 600;
    }
    // Every frame is held until it is written: at most 2^28 pixels (1 GB) in all.
    const unsigned long long frames = std::max<unsigned long long>(o->turn, 1) * o->models.size();
    // frames is 64 bits wide, so the product is too. At 800x600 a turn may have 559 frames
    // (268,320,000 pixels), while 560 are refused. The doubled size of a thumbnail is not counted
    // here; it is at most 8192x8192, or 2^26 pixels.
    if (frames * o->width * o->height > (1ull << 28))
        return Usage("the frames would take more than 2^28 pixels; make --size or --turn smaller",
                     nullptr);
    return -1;
}

// One model drawn at several tick counts; false after its line on standard error.
bool DrawModelAt(int homeFolder, const std::string& model, const Options& o,
                 const std::vector<uint32_t>& ticks, std::vector<frame::Picture>* out) {
    const std::string label = "turntable-frame: " + model;
    // Model paths are relative to the folder the tool was started in, but the model before this
    // one may have left the process in its own folder.
    if (fchdir(homeFolder) != 0) return false;
    std::vector<uint8_t> bytes;
    std::string why;
    // Read before the chdir below, while the path as given still leads to the file. At most 1 GiB
    // is accepted.
    if (tools::ReadInputFile(model, size_t(1) << 30, &bytes, &why) != tools::ReadStatus::Ok) {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), why.c_str());
        return false;
    }
    std::string file = model;
    frame::TextureRules textures = o.textures;
    const size_t slash = model.rfind('/');
    if (slash != std::string::npos) {
        // For "models/a.x" the folder is "models" and the file "a.x". For "/a.x" the slash is at
        // 0, and the 1 keeps "/" where an empty name would result.
        const std::string dir = model.substr(0, slash ? slash : 1);
        if (chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "%s: cannot enter %s\n", label.c_str(), dir.c_str());
            return false;
        }
        file = model.substr(slash + 1);
        textures.folder = dir;
    }
    // On failure LoadModelTables has already emptied the globals, so there is nothing to release
    // here. Normals are asked for only when the view is lit.
    if (frame::LoadModelTables(file.c_str(), bytes, label, textures, o.view.light) != 0)
        return false;
    // Measured once on the mesh before any turn, so all frames share one camera distance and the
    // model does not grow or shrink as it turns.
    const frame::Sphere sphere = frame::ModelSphere();
    for (uint32_t t : ticks) out->push_back(frame::DrawPicture(t, o.view, sphere));
    frame::ReleaseModelTables();
    return true;
}

// Runs job(k) for k in [0, n) on all cores.
template <class Job>
void ForEachOnAllCores(size_t n, const Job& job) {
    // hardware_concurrency may return 0 when the count is unknown, hence the max. There are never
    // more workers than jobs: 5 jobs on 8 cores use 5.
    const size_t workers = std::min<size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    // One thread fewer than workers, because the calling thread takes jobs too. With one job, or
    // none, no thread is started.
    for (size_t w = 0; w + 1 < workers; ++w)
        threads.emplace_back([&] {
            // next++ hands each index to exactly one worker, so job(k) can write to slot k without
            // a lock. Which worker gets which index is open, so jobs must not depend on each
            // other.
            for (size_t k; (k = next++) < n;) job(k);
        });
    for (size_t k; (k = next++) < n;) job(k);
    // The threads hold references to next, n and job, so all must end before this returns.
    for (std::thread& t : threads) t.join();
}

bool WriteOne(const std::string& path, const frame::Picture& p) {
    return frame::WritePng(path, p, frame::CompressRows(p));
}

// A 2x2 box filter weighted by alpha, so edges against transparency stay clean.
frame::Picture Halve(const frame::Picture& in) {
    frame::Picture out;
    // An odd last column or row is dropped: 5 pixels become 2. A side of 1 stays 1.
    out.width = std::max(1u, in.width / 2);
    out.height = std::max(1u, in.height / 2);
    out.opaque = in.opaque;
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (unsigned y = 0; y < out.height; ++y)
        for (unsigned x = 0; x < out.width; ++x) {
            unsigned sum[4] = {0, 0, 0, 0};
            for (unsigned dy = 0; dy < 2; ++dy)
                for (unsigned dx = 0; dx < 2; ++dx) {
                    // The limit matters only for a side of 1, where 2 * x + 1 would lie outside;
                    // the one pixel is then counted twice.
                    const unsigned sx = std::min(in.width - 1, 2 * x + dx);
                    const unsigned sy = std::min(in.height - 1, 2 * y + dy);
                    const uint8_t* p = &in.rgba[(size_t(sy) * in.width + sx) * 4];
                    // Colours count by their alpha. One opaque pixel with red 200 beside three
                    // clear ones gives sum[0] = 51000 and sum[3] = 255, so red stays 200 and alpha
                    // becomes 64; a plain average would darken red to 50.
                    for (int c = 0; c < 3; ++c) sum[c] += unsigned(p[c]) * p[3];
                    sum[3] += p[3];
                }
            uint8_t* o = &out.rgba[(size_t(y) * out.width + x) * 4];
            // Adding half the divisor rounds to the nearest value. Four clear pixels have no
            // weight at all and give 0, which avoids a division by zero.
            for (int c = 0; c < 3; ++c) o[c] = uint8_t(sum[3] ? (sum[c] + sum[3] / 2) / sum[3] : 0);
            o[3] = uint8_t((sum[3] + 2) / 4);
        }
    return out;
}

// A cell for a model that failed: grey, crossed out in red.
frame::Picture FailedCell(unsigned w, unsigned h) {
    frame::Picture p;
    p.width = w;
    p.height = h;
    p.rgba.assign(size_t(w) * h * 4, 0);
    // The line width follows the shorter side: 3 pixels in a 200x150 cell, and at least 1 in a
    // tiny one.
    const unsigned thick = std::max(1u, std::min(w, h) / 40);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            // u and v run from 0 to 1 across the cell, so the diagonals are u = v and u + v = 1
            // whatever its shape. The factor turns the distance back into pixels of the shorter
            // side, to compare with thick.
            const bool cross = std::fabs(u - v) * std::min(w, h) < thick ||
                               std::fabs(u + v - 1.0) * std::min(w, h) < thick;
            const bool border = x < thick || y < thick || x + thick >= w || y + thick >= h;
            uint8_t* o = &p.rgba[(size_t(y) * w + x) * 4];
            o[0] = cross || border ? 200 : 64;
            o[1] = o[2] = cross || border ? 32 : 64;
            o[3] = 255;
        }
    return p;
}

// Places the cells left to right, then down. Each must be exactly w by h, because whole rows of
// that width are copied. The row count rounds up: 7 cells in 3 columns need (7 + 2) / 3 = 3 rows,
// cell 5 lands in column 2 of row 1 counted from 0, and two places stay empty. columns must not be
// 0.
frame::Picture Sheet(const std::vector<frame::Picture>& cells, unsigned columns, unsigned w,
                     unsigned h, bool opaque) {
    const unsigned rows = unsigned((cells.size() + columns - 1) / columns);
    frame::Picture s;
    s.width = w * columns;
    s.height = h * rows;
    s.opaque = opaque;
    // All zero means fully transparent, which is how empty places stay when the sheet is not
    // opaque.
    s.rgba.assign(size_t(s.width) * s.height * 4, 0);
    for (size_t k = 0; k < cells.size(); ++k) {
        const unsigned cx = unsigned(k % columns) * w, cy = unsigned(k / columns) * h;
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(&s.rgba[(size_t(cy + y) * s.width + cx) * 4],
                        &cells[k].rgba[size_t(y) * w * 4], size_t(w) * 4);
    }
    if (opaque)  // cells never drawn (the last row's rest) are black
        for (size_t i = 3; i < s.rgba.size(); i += 4) s.rgba[i] = 255;
    return s;
}

int Run(int argc, char** argv) {
    Options o;
    const int parsed = ParseArguments(argc, argv, &o);
    // 0 after --help or --version, 2 after a bad argument; only -1 goes on to draw.
    if (parsed >= 0) return parsed;

    // Headless: failures are reported on standard error, never in a dialog.
    unsetenv("DISPLAY");
    // D3DX's own failure lines would repeat (or, for names retried, mislead) this tool's.
    setenv("TURNTABLE_DEBUG_OUTPUT", "0", 0);

    // The output path is taken before moving to a model's folder.
    if (o.out[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return 1;
        o.out = std::string(cwd) + "/" + o.out;
    }
    // Kept open as the way back: DrawModelAt returns here with fchdir before each model, wherever
    // the last chdir led.
    const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0) return 1;

    // A thumbnail is drawn at twice its size and halved, for smooth edges.
    const unsigned scale = o.thumbnail && o.width <= 4096 ? 2 : 1;
    // The device has the size of the drawing, not of the result: a thumbnail of 256 is drawn at
    // 512x512, and the largest, 4096, at 8192x8192.
    if (CreateHeadlessRenderDevice(o.width * scale, o.height * scale) != 0) {
        std::fprintf(stderr, "turntable-frame: cannot create a device of %ux%u\n", o.width * scale,
                     o.height * scale);
        return 1;
    }

    std::vector<uint32_t> ticks;
    // With --turn the --ticks value plays no part. Four frames fall at 0, 1571, 3142 and 4712 ms;
    // the one at 6283 would repeat the first and is left out, so the loop closes without a pause.
    if (o.turn) {
        // Frame k of N is the program's frame at k / N of a turn, to the millisecond.
        for (unsigned long long k = 0; k < o.turn; ++k)
            ticks.push_back(uint32_t(std::llround(double(k) * 2000.0 * D3DX_PI / double(o.turn))));
    } else {
        ticks.push_back(uint32_t(o.ticks));
    }

    int status = 0;
    std::vector<frame::Picture> pictures;
    for (const std::string& model : o.models) {
        std::vector<frame::Picture> drawn;
        if (!DrawModelAt(home, model, o, ticks, &drawn)) {
            // Without --sheet there is only one model, as ParseArguments makes sure, so its
            // failure leaves nothing to write.
            if (!o.sheet) {
                ReleaseResources();
                return 1;
            }
            // One cell stands for the whole model, even where --turn asked for many frames.
            drawn.assign(1, FailedCell(o.width, o.height));  // the sheet is still written
            status = 1;
        }
        for (frame::Picture& p : drawn) pictures.push_back(std::move(p));
    }
    // The pictures own their pixels, so the device can go before the slower compressing and
    // writing.
    ReleaseResources();
    // scale is 2 only for a thumbnail, which has one model and one tick count, so pictures[0] is
    // the only picture.
    if (scale == 2) pictures[0] = Halve(pictures[0]);

    bool written;
    // Tested before turn, because --sheet with --turn lays the frames out on a sheet instead of
    // animating them.
    if (o.sheet) {
        // Seven pictures give sqrt(7) = 2.65, so 3 columns. A larger --columns than there are
        // pictures is cut to their number, which avoids empty columns.
        const unsigned columns =
            o.columns ? unsigned(std::min<unsigned long long>(o.columns, pictures.size()))
                      : unsigned(std::ceil(std::sqrt(double(pictures.size()))));
        written = WriteOne(o.out, Sheet(pictures, columns, o.width, o.height, !o.view.transparent));
    } else if (o.turn) {
        // Sized before the threads start, so each job fills its own element and the frames keep
        // their order whichever is done first.
        std::vector<std::vector<uint8_t>> rows(pictures.size());
        ForEachOnAllCores(pictures.size(),
                          [&](size_t k) { rows[k] = frame::CompressRows(pictures[k]); });
        // One turn lasts 2000 pi ms, shared evenly and rounded to a whole millisecond: 36 frames
        // get 175 ms each, for 174.53.
        written = frame::WriteApng(o.out, pictures, rows,
                                   unsigned(std::lround(2000.0 * D3DX_PI / double(o.turn))));
    } else {
        written = WriteOne(o.out, pictures[0]);
    }
    if (!written) {
        std::fprintf(stderr, "turntable-frame: cannot write %s\n", o.out.c_str());
        return 1;
    }
    // Still 1 when the sheet was written but holds a crossed-out cell.
    return status;
}
}  // namespace

int main(int argc, char** argv) {
    // The pictures held at once can take 1 GB, so running out of memory is reported like other
    // failures, with status 1.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "turntable-frame: out of memory\n");
        return 1;
    }
}
