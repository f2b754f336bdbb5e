// The Context: the queue of clears and draws handed in since the last Finish, the
// per-job geometry results, per-thread scratch and the worker pool. Private.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "internal.h"
#include "pool.h"

namespace raster {

inline bool IsEmpty(const Rect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }
inline Rect Union(const Rect& a, const Rect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A region of the target kept as one rectangle per band of kBandRows rows, each inside
// its band's rows (empty where the region has nothing).
struct BandRects {
    std::vector<Rect> band;
    // Empty bands hold the widest inverted rectangle, so that a triangle is added with
    // plain minimums and maximums (AddTriangle).
    static constexpr Rect kEmpty = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    // Throws std::bad_alloc.
    void Reset(size_t bands) { band.assign(bands, kEmpty); }
    // Rows [top, bottom] and columns [left, right], inclusive, in the bands lo..hi.
    void AddTriangle(uint32_t lo, uint32_t hi, int left, int right, int top, int bottom) {
        hi = std::min<uint32_t>(hi, static_cast<uint32_t>(band.size()) - 1);
        for (uint32_t b = lo; b <= hi; ++b) {
            Rect& r = band[b];
            const int bandTop = static_cast<int>(b) * kBandRows;
            r.x0 = std::min(r.x0, left);
            r.x1 = std::max(r.x1, right + 1);
            r.y0 = std::min(r.y0, std::max(top, bandTop));
            r.y1 = std::max(r.y1, std::min(bottom + 1, bandTop + kBandRows));
        }
    }
    void Add(const Rect& r) {
        if (IsEmpty(r) || r.y0 < 0) return;
        const size_t hi = std::min(static_cast<size_t>((r.y1 - 1) / kBandRows) + 1, band.size());
        for (size_t b = static_cast<size_t>(r.y0 / kBandRows); b < hi; ++b) {
            const int top = static_cast<int>(b) * kBandRows;
            band[b] =
                Union(band[b], {r.x0, std::max(r.y0, top), r.x1, std::min(r.y1, top + kBandRows)});
        }
    }
    void Add(const BandRects& o) {
        const size_t n = std::min(band.size(), o.band.size());
        for (size_t b = 0; b < n; ++b) band[b] = Union(band[b], o.band[b]);
    }
};

struct ClearItem {
    Target target;
    int x0, y0, x1, y1;  // pixels, clipped to the target, exclusive end
    uint32_t flags;
    uint16_t color, depth;
    // What each buffer actually gets written, set just before the clear runs: all of
    // x0..y1, or less on a tracked target (PlanClear); nothing for a buffer not cleared.
    // Until planned (or when planning ran out of memory) all of x0..y1 of each.
    bool planned = false;
    BandRects colorWrite, depthWrite;
};

struct DrawItem {
    DrawState ds;
    Target target;
    DrawCall call;  // one piece of the caller's draw
    uint32_t firstJob, jobCount;
};

struct Command {
    bool isDraw;
    uint32_t item;  // index into clears or draws
};

// The set-ups of one job. Unlike a vector it never zeroes what it hands out: a set-up is
// written in place and kept with Commit, or dropped by not committing it. For a draw
// with colour planes (Clear(true)), each place handed out has its `color` pointing at
// its own ColorPlanes, kept in a second array of the same length.
class SetupList {
public:
    void Clear(bool colors = false) {
        size_ = 0;
        colors_ = colors;
    }
    // Room for one more at the end; throws std::bad_alloc when it cannot grow.
    TriangleSetup& Next() {
        if (size_ == capacity_) Grow();
        if (colors_) data_[size_].color = &Colors()[size_];
        return data_[size_];
    }
    void Commit() { ++size_; }
    // Room for n more at the end, kept by Commit(count); throws std::bad_alloc.
    TriangleSetup* Room(size_t n) {
        Reserve(size_ + n);
        if (colors_) {
            ColorPlanes* c = Colors();
            for (size_t i = size_; i < size_ + n; ++i) data_[i].color = &c[i];
        }
        return data_.get() + size_;
    }
    void Commit(size_t count) { size_ += count; }
    void Reserve(size_t n) {
        while (capacity_ < n) Grow();
    }
    size_t size() const { return size_; }
    const TriangleSetup& operator[](size_t i) const { return data_[i]; }
    const TriangleSetup* begin() const { return data_.get(); }
    const TriangleSetup* end() const { return data_.get() + size_; }

private:
    // The colour planes, made on first use (capacity_ of them, like the set-ups).
    ColorPlanes* Colors() {
        if (!color_) color_.reset(new ColorPlanes[capacity_]);
        return color_.get();
    }
    void Grow() {
        const size_t n = capacity_ ? capacity_ * 2 : 256;
        std::unique_ptr<TriangleSetup[]> bigger(new TriangleSetup[n]);  // not zeroed
        if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(TriangleSetup));
        if (colors_) {
            std::unique_ptr<ColorPlanes[]> more(new ColorPlanes[n]);
            if (size_) {
                std::memcpy(more.get(), color_.get(), size_ * sizeof(ColorPlanes));
                for (size_t i = 0; i < size_; ++i) bigger[i].color = &more[i];
            }
            color_ = std::move(more);
        } else {
            color_.reset();  // remade at the new size by the next draw that needs them
        }
        data_ = std::move(bigger);
        capacity_ = n;
    }
    std::unique_ptr<TriangleSetup[]> data_;
    std::unique_ptr<ColorPlanes[]> color_;  // null, or capacity_ of them
    size_t size_ = 0, capacity_ = 0;
    bool colors_ = false;
};

// A run of triangles of one draw, set up by one thread and binned by band.
struct Job {
    uint32_t draw = 0;
    uint32_t first = 0, count = 0;  // triangles, relative to the draw piece
    SetupList setups;
    BandRects drawn;                  // holds every pixel the setups may cover
    bool binning = false;             // the setups are binned by band (several threads)
    std::vector<uint32_t> bands;      // per setup: first band << 16 | last band, when binning
    std::vector<uint32_t> bandStart;  // nBands + 1 offsets into entries
    std::vector<uint32_t> entries;    // setup indices, grouped by band, in order
    std::vector<uint32_t> cursor;     // binning scratch
};

// Direct-mapped cache of transformed vertices, private to one thread.
struct CachedVertex {
    ClipVertex v;
    uint32_t index;
    uint32_t stamp;
    uint32_t outcode;
};
constexpr uint32_t kVertexCacheSize = 4096;

// Jobs whose indices stay within a range this small (and not much wider than the
// number of indices) transform the whole range at once instead of through the cache.
constexpr uint32_t kRangeVertices = 8192;
// Triangles per geometry job at most.
constexpr uint32_t kJobTriangles = 2048;

struct ThreadScratch {
    std::vector<CachedVertex> cache;
    uint32_t stamp = 0;
    std::vector<uint32_t> indices;  // one job's indices, three per triangle
    std::vector<ClipVertex> range;  // the transformed range, kRangeVertices
    std::vector<uint32_t> rangeCodes;
};

// What one buffer of the tracked target holds: `value` everywhere outside `dirty`.
struct KnownBuffer {
    bool valid = false;
    uint16_t value = 0;
    BandRects dirty;
};

struct Tracking {
    bool on = false;
    Target target{};
    KnownBuffer color, depth;
};

struct Context {
    Pool pool;
    unsigned maxThreads = 1;
    unsigned activeThreads = 1;
    bool poolStarted = false;  // the workers start at the first batch that wants them
    std::vector<ThreadScratch> scratch;
    std::vector<Command> commands;
    std::vector<ClearItem> clears;
    std::vector<DrawItem> draws;
    std::vector<Job> jobs;
    Job direct;  // the one job RunDirect reuses
    uint32_t jobCount = 0;
    uint32_t queuedTriangles = 0;
    int bandCount = 0;
    std::vector<uint32_t> bandWork;   // binned triangles per band
    std::vector<uint32_t> bandOrder;  // the order threads take the bands in
    std::atomic<uint32_t> next{0};
    Tracking tracking;
    uint64_t batches = 0;
    // When the last batch ended, for RunDirect's warming of textures after an idle gap.
    std::chrono::steady_clock::time_point lastBatchEnd{};
};

inline bool SameTarget(const Target& a, const Target& b) {
    return a.color == b.color && a.colorPitch == b.colorPitch && a.depth == b.depth &&
           a.depthPitch == b.depthPitch && a.width == b.width && a.height == b.height;
}

// Sets the rectangles the clear writes from what the tracked target holds, and updates
// that (draw.cpp). Called for each clear in command order, just before it runs.
void PlanClear(Context& ctx, ClearItem& clear);
// Notes that a draw may have reached the pixels of `drawn` (draw.cpp).
void NoteDrawn(Context& ctx, const Target& target, const BandRects& drawn);

// Runs one job's vertex, clip and setup stages and, when `bin`, bins its triangles
// (draw.cpp).
void RunGeometryJob(Context& ctx, Job& job, ThreadScratch& scratch, bool bin);
// One thread: runs every queued command in order, each job's triangles drawn whole
// right after its geometry, without bands (draw.cpp).
void RunDirect(Context& ctx);
// Runs every queued command on the rows of one band (draw.cpp).
void RunBand(const Context& ctx, int band);

}  // namespace raster
