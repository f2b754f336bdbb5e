// Calls the stages in order. Geometry (per job of up to kJobTriangles triangles):
// fetch indices; when they span a dense range, transform that range eight vertices at
// a time, else each vertex once through the thread's vertex cache (vertex.cpp); reject
// by outcodes, clip (clip.cpp) only what leaves the guard band or crosses the near/far
// plane, set up and cull (setup.cpp), then bin the survivors by band. Pixels (per band
// of kBandRows rows): replay every queued command in order — clears, then each draw's
// binned triangles in submission order (raster.cpp, pixel.cpp). With one thread there
// are no bands: each job's triangles are drawn whole right after its geometry, and a
// batch that follows an idle gap first reads its draws' textures through (WarmTexture).
// On a tracked target each job keeps, band by band, a rectangle that holds the pixels it
// touched, so that a whole clear writes only what was drawn since the last one
// (PlanClear).
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <smmintrin.h>
#endif

#include "context.h"

namespace raster {
namespace {

// A batch that starts this long after the last one ended finds the caches cold.
constexpr auto kColdGap = std::chrono::milliseconds(2);
// Textures larger than this are not read through ahead of a draw.
constexpr size_t kWarmBytes = size_t(1) << 20;

const ClipVertex& FetchVertex(const DrawState& ds, const void* vertices, uint32_t index,
                              ThreadScratch& scratch, uint32_t* outcode) {
    CachedVertex& e = scratch.cache[index & (kVertexCacheSize - 1)];
    if (e.stamp != scratch.stamp || e.index != index) {
        e.index = index;
        e.stamp = scratch.stamp;
        uint32_t code = TransformVertex(ds, vertices, index, &e.v);
        // Vertices inside the guard band are projected once here; clipping redoes it
        // for the vertices it makes.
        if (!(code & kOutNoProject) && !ProjectVertex(ds, &e.v)) code |= kOutNotFinite;
        e.outcode = code;
    }
    *outcode = e.outcode;
    return e.v;
}

#if defined(__x86_64__)
// Rectangle r grown to hold v, both as (x0, y0, x1, y1).
__attribute__((target("sse4.1"), always_inline)) inline __m128i Grow(__m128i r, __m128i v) {
    return _mm_blend_epi16(_mm_min_epi32(r, v), _mm_max_epi32(r, v), 0xF0);
}

// A set-up's pixels as (x0, y0, x1, y1), from (rowTop, rowBottom, colLeft, colRight) in
// one load.
__attribute__((target("sse4.1"), always_inline)) inline __m128i BoxOf(const TriangleSetup& s) {
    const __m128i box = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.rowTop));
    return _mm_add_epi32(_mm_shuffle_epi32(box, _MM_SHUFFLE(1, 3, 0, 2)),
                         _mm_setr_epi32(0, 0, 1, 1));
}

// BandRects::AddTriangle for a run of set-ups, each band's rectangle one vector: the
// minimums of x0 and y0 and the maximums of x1 and y1 at once (SSE4.1, which every CPU
// with AVX2 has). Consecutive triangles mostly lie in one band, whose rectangle is kept
// in a register until a triangle elsewhere comes.
__attribute__((target("sse4.1"))) void AddDrawnRunSse41(BandRects& drawn, const TriangleSetup* s,
                                                        size_t count) {
    Rect* band = drawn.band.data();
    static_assert(sizeof(Rect) == 16);
    static_assert(offsetof(TriangleSetup, rowBottom) == offsetof(TriangleSetup, rowTop) + 4 &&
                  offsetof(TriangleSetup, colLeft) == offsetof(TriangleSetup, rowTop) + 8 &&
                  offsetof(TriangleSetup, colRight) == offsetof(TriangleSetup, rowTop) + 12);
    const auto last = static_cast<uint32_t>(drawn.band.size()) - 1;
    uint32_t held = 0;
    __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(band));
    for (size_t k = 0; k < count;) {
        // (rowTop, rowBottom, colLeft, colRight) in one load, made (x0, y0, x1, y1);
        // eight set-ups in a row as one box, which holds all their pixels.
        const size_t n = count - k >= 8 ? 8 : 1;
        __m128i t = BoxOf(s[k]);
        for (size_t j = 1; j < n; ++j) t = Grow(t, BoxOf(s[k + j]));
        k += n;
        const uint32_t lo = static_cast<uint32_t>(_mm_extract_epi32(t, 1)) / kBandRows;
        const uint32_t hi =
            std::min(static_cast<uint32_t>(_mm_extract_epi32(t, 3) - 1) / kBandRows, last);
        if (lo == hi && lo != held) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(band + held), acc);
            held = lo;
            acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(band + held));
        }
        if (lo == hi) {  // all its rows in the band
            acc = Grow(acc, t);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(band + held), acc);
        for (uint32_t b = lo; b <= hi; ++b) {
            // The triangle's rows inside the band: y0 no higher than its top, y1 no lower
            // than its bottom.
            const int bandTop = static_cast<int>(b) * kBandRows;
            const __m128i v =
                _mm_min_epi32(_mm_max_epi32(t, _mm_setr_epi32(INT_MIN, bandTop, INT_MIN, INT_MIN)),
                              _mm_setr_epi32(INT_MAX, INT_MAX, INT_MAX, bandTop + kBandRows));
            auto* at = reinterpret_cast<__m128i*>(band + b);
            _mm_storeu_si128(at, Grow(_mm_loadu_si128(at), v));
        }
        acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(band + held));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(band + held), acc);
}
#endif

// Marks the bands of count set-ups in a row: for binning, and in the job's drawn region.
void AddBandsRun(Job& job, const TriangleSetup* s, size_t count) {
    if (job.binning)
        for (size_t k = 0; k < count; ++k)
            job.bands.push_back(static_cast<uint32_t>(s[k].rowTop) / kBandRows << 16 |
                                static_cast<uint32_t>(s[k].rowBottom) / kBandRows);
    if (job.drawn.band.empty()) return;
#if defined(__x86_64__)
    if (UseAvx2()) return AddDrawnRunSse41(job.drawn, s, count);
#endif
    for (size_t k = 0; k < count; ++k)
        job.drawn.AddTriangle(static_cast<uint32_t>(s[k].rowTop) / kBandRows,
                              static_cast<uint32_t>(s[k].rowBottom) / kBandRows, s[k].colLeft,
                              s[k].colRight, s[k].rowTop, s[k].rowBottom);
}

void AddBands(Job& job, const TriangleSetup& s) { AddBandsRun(job, &s, 1); }

// Sets up a triangle straight into the job's list.
void SetupInPlace(const DrawState& ds, const ClipVertex& a, const ClipVertex& b,
                  const ClipVertex& c, Job& job) {
    TriangleSetup& s = job.setups.Next();
    if (SetupTriangle(ds, a, b, c, &s)) {
        AddBands(job, s);
        job.setups.Commit();
    }
}

void SetupClipped(const DrawState& ds, uint32_t planes, const ClipVertex& a, const ClipVertex& b,
                  const ClipVertex& c, Job& job) {
    ClipVertex poly[kMaxClipVertices];
    poly[0] = a;
    poly[1] = b;
    poly[2] = c;
    const int n = ClipPolygon(ds, planes, poly, 3);
    for (int i = 0; i < n; ++i)
        if (!ProjectVertex(ds, &poly[i])) return;
    for (int i = 1; i + 1 < n; ++i) SetupInPlace(ds, poly[0], poly[i], poly[i + 1], job);
}

void BinSetups(Job& job, int bandCount) {
    job.bandStart.assign(static_cast<size_t>(bandCount) + 1, 0);
    size_t total = 0;
    for (uint32_t range : job.bands) {
        const uint32_t lo = range >> 16, hi = range & 0xFFFF;
        for (uint32_t b = lo; b <= hi && b < static_cast<uint32_t>(bandCount); ++b) {
            ++job.bandStart[b + 1];
            ++total;
        }
    }
    for (int b = 0; b < bandCount; ++b) job.bandStart[b + 1] += job.bandStart[b];
    job.entries.resize(total);
    // Second pass writes each setup into the bands it touches, in setup order.
    std::vector<uint32_t>& fill = job.cursor;
    fill.assign(job.bandStart.begin(), job.bandStart.end() - 1);
    for (size_t i = 0; i < job.setups.size(); ++i) {
        const uint32_t range = job.bands[i];
        const uint32_t lo = range >> 16, hi = range & 0xFFFF;
        for (uint32_t b = lo; b <= hi && b < static_cast<uint32_t>(bandCount); ++b)
            job.entries[fill[b]++] = static_cast<uint32_t>(i);
    }
}

// Fills n 16-bit words: memset when both bytes agree (black, white, far depth), else
// 64-bit stores of the repeated pattern.
void FillWords(uint16_t* p, size_t n, uint16_t value) {
    if ((value & 0xFF) == (value >> 8)) {
        std::memset(p, value & 0xFF, n * sizeof(uint16_t));
        return;
    }
    const uint64_t pattern = 0x0001000100010001ull * value;
    size_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(p + i) & 7); ++i) p[i] = value;
    for (; i + 4 <= n; i += 4) std::memcpy(p + i, &pattern, sizeof pattern);
    for (; i < n; ++i) p[i] = value;
}

void FillRect(uint16_t* buffer, int pitch, const Rect& r, int rowBegin, int rowEnd,
              uint16_t value) {
    const int y0 = std::max(r.y0, rowBegin), y1 = std::min(r.y1, rowEnd);
    if (r.x0 >= r.x1) return;
    const size_t n = static_cast<size_t>(r.x1 - r.x0);
    for (int y = y0; y < y1; ++y)
        FillWords(buffer + static_cast<ptrdiff_t>(y) * pitch + r.x0, n, value);
}

void FillBands(uint16_t* buffer, int pitch, const BandRects& r, int rowBegin, int rowEnd,
               uint16_t value) {
    const size_t hi =
        std::min(static_cast<size_t>(rowEnd + kBandRows - 1) / kBandRows, r.band.size());
    for (size_t b = static_cast<size_t>(rowBegin / kBandRows); b < hi; ++b)
        FillRect(buffer, pitch, r.band[b], rowBegin, rowEnd, value);
}

void ClearRows(const ClearItem& c, int rowBegin, int rowEnd) {
    if (!c.planned) {
        const Rect all = {c.x0, c.y0, c.x1, c.y1};
        if (c.flags & kClearColor)
            FillRect(c.target.color, c.target.colorPitch, all, rowBegin, rowEnd, c.color);
        if ((c.flags & kClearDepth) && c.target.depth)
            FillRect(c.target.depth, c.target.depthPitch, all, rowBegin, rowEnd, c.depth);
        return;
    }
    FillBands(c.target.color, c.target.colorPitch, c.colorWrite, rowBegin, rowEnd, c.color);
    if (c.target.depth)
        FillBands(c.target.depth, c.target.depthPitch, c.depthWrite, rowBegin, rowEnd, c.depth);
}

// One buffer of a clear on the tracked target: a whole clear to the value the buffer
// holds outside its dirty rectangles writes only those.
void PlanBuffer(KnownBuffer& k, uint16_t value, bool whole, const Rect& all, size_t bands,
                BandRects* write) {
    if (whole) {
        if (k.valid && k.value == value) write->band.swap(k.dirty.band);
        k.valid = true;
        k.value = value;
        k.dirty.Reset(bands);
    } else if (k.valid && k.value != value) {
        k.dirty.Add(all);
    }
}

// PlanClear, which throws std::bad_alloc.
void PlanClearRects(Context& ctx, ClearItem& c) {
    const Rect all = {c.x0, c.y0, c.x1, c.y1};
    const size_t bands = static_cast<size_t>(c.target.height + kBandRows - 1) / kBandRows;
    c.colorWrite.Reset(bands);
    c.depthWrite.Reset(bands);
    if (c.flags & kClearColor) c.colorWrite.Add(all);
    if (c.flags & kClearDepth) c.depthWrite.Add(all);
    Tracking& t = ctx.tracking;
    if (!t.on) return;
    if (!SameTarget(c.target, t.target)) {
        // Another view of the tracked memory would make the rectangles meaningless.
        if (c.target.color == t.target.color) t.color.valid = false;
        if (c.target.depth && c.target.depth == t.target.depth) t.depth.valid = false;
        return;
    }
    const bool whole = c.x0 == 0 && c.y0 == 0 && c.x1 == c.target.width && c.y1 == c.target.height;
    if (c.flags & kClearColor) PlanBuffer(t.color, c.color, whole, all, bands, &c.colorWrite);
    if ((c.flags & kClearDepth) && c.target.depth)
        PlanBuffer(t.depth, c.depth, whole, all, bands, &c.depthWrite);
}

// Reads a draw's 565 texels through once, in order, when the draw is likely to reach
// much of them: at least as many triangles (in this piece of the draw) as the texture has
// cache lines, and a texture of at most kWarmBytes, which takes tens of microseconds to
// read. True when it did.
bool WarmTexture(const Context& ctx, const DrawItem& item) {
    const Texture& tex = *item.ds.texture;
    const size_t bytes = static_cast<size_t>(tex.width) * static_cast<size_t>(tex.height) * 2;
    uint64_t triangles = 0;
    for (uint32_t j = item.firstJob; j < item.firstJob + item.jobCount; ++j)
        triangles += ctx.jobs[j].count;
    if (bytes > kWarmBytes || triangles < bytes / 64) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(item.ds.texels565);
    unsigned char sum = 0;
    for (size_t at = 0; at < bytes; at += 64) sum = static_cast<unsigned char>(sum | p[at]);
    asm volatile("" : : "r"(sum));  // the loads are the point: keep them
    return true;
}

}  // namespace

void PlanClear(Context& ctx, ClearItem& c) {
    c.planned = false;
    try {
        PlanClearRects(ctx, c);
        c.planned = true;
    } catch (const std::bad_alloc&) {
        // Out of memory: this clear writes all it covers, and nothing is known after it.
        ctx.tracking.color.valid = false;
        ctx.tracking.depth.valid = false;
    }
}

void NoteDrawn(Context& ctx, const Target& target, const BandRects& drawn) {
    Tracking& t = ctx.tracking;
    if (!t.on) return;
    if (target.color == t.target.color) t.color.dirty.Add(drawn);
    if (target.depth && target.depth == t.target.depth) t.depth.dirty.Add(drawn);
}

void RunGeometryJob(Context& ctx, Job& job, ThreadScratch& scratch, bool bin) {
    const DrawItem& item = ctx.draws[job.draw];
    const DrawState& ds = item.ds;
    job.setups.Clear(ds.varyingColor || ds.specular);
    job.bands.clear();
    job.binning = bin;
    const DrawCall& call = item.call;
    try {
        job.drawn.Reset(static_cast<size_t>(ctx.bandCount));
        job.setups.Reserve(job.count);
        if (bin) job.bands.reserve(job.count);
        // The job's indices, and the range they span.
        uint32_t* idx = scratch.indices.data();
        const size_t base = static_cast<size_t>(call.firstIndex) + size_t(job.first) * 3;
        const size_t n = size_t(job.count) * 3;
        uint32_t lo = UINT32_MAX, hi = 0;
        if (call.indices16) {
            // The range from the 16-bit values, eight to a vector register.
            uint16_t lo16 = UINT16_MAX, hi16 = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint16_t v = call.indices16[base + i];
                idx[i] = v;
                lo16 = std::min(lo16, v);
                hi16 = std::max(hi16, v);
            }
            lo = lo16;
            hi = hi16;
        } else {
            std::memcpy(idx, call.indices32 + base, n * sizeof(uint32_t));
            for (size_t i = 0; i < n; ++i) {
                lo = std::min(lo, idx[i]);
                hi = std::max(hi, idx[i]);
            }
        }
        const uint64_t span = uint64_t(hi) - lo + 1;
        if (hi < call.vertexCount && span <= kRangeVertices && span <= n + 256) {
            // Dense: every vertex of the range once, then the triangles.
            TransformAndProjectVertices(ds, call.vertices, lo, static_cast<uint32_t>(span),
                                        scratch.range.data(), scratch.rangeCodes.data());
            const ClipVertex* verts = scratch.range.data();
            const uint32_t* codes = scratch.rangeCodes.data();
            uint32_t codesAny = 0;
            for (uint64_t k = 0; k < span; ++k) codesAny |= codes[k];
            // Runs of triangles that need no clipping go through the setup stage in one
            // call; each one that does is clipped here, in its place.
            for (size_t i = 0; i < n;) {
                TriangleSetup* run = job.setups.Room((n - i) / 3);
                size_t made = 0;
                i = SetupRun(ds, verts, codes, codesAny, idx, lo, i, n, run, &made);
                job.setups.Commit(made);
                AddBandsRun(job, run, made);
                if (i == n) break;
                const uint32_t i0 = idx[i] - lo, i1 = idx[i + 1] - lo, i2 = idx[i + 2] - lo;
                SetupClipped(ds, (codes[i0] | codes[i1] | codes[i2]) & kOutNeedsClip, verts[i0],
                             verts[i1], verts[i2], job);
                i += 3;
            }
            if (bin) BinSetups(job, ctx.bandCount);
            return;
        }
        if (++scratch.stamp == 0) {  // stamps wrapped: forget everything
            for (CachedVertex& e : scratch.cache) e.stamp = 0;
            scratch.stamp = 1;
        }
        for (size_t i = 0; i < n; i += 3) {
            const uint32_t i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
            if (i0 >= call.vertexCount || i1 >= call.vertexCount || i2 >= call.vertexCount)
                continue;
            // Two different indices may share a cache slot: then the later fetch would
            // overwrite the earlier vertex, so those are copied out.
            const uint32_t m = kVertexCacheSize - 1;
            const bool clash = (((i0 ^ i1) & m) == 0 && i0 != i1) ||
                               (((i0 ^ i2) & m) == 0 && i0 != i2) ||
                               (((i1 ^ i2) & m) == 0 && i1 != i2);
            uint32_t c0, c1, c2;
            ClipVertex copies[3];
            const ClipVertex* v0 = &FetchVertex(ds, call.vertices, i0, scratch, &c0);
            if (clash) v0 = &(copies[0] = *v0);
            const ClipVertex* v1 = &FetchVertex(ds, call.vertices, i1, scratch, &c1);
            if (clash) v1 = &(copies[1] = *v1);
            const ClipVertex* v2 = &FetchVertex(ds, call.vertices, i2, scratch, &c2);
            const uint32_t any = c0 | c1 | c2;
            if ((c0 & c1 & c2 & kOutViewVolume) || (any & kOutNotFinite)) continue;
            if (!(any & kOutNeedsClip)) {
                SetupInPlace(ds, *v0, *v1, *v2, job);
                continue;
            }
            SetupClipped(ds, any & kOutNeedsClip, *v0, *v1, *v2, job);
        }
        if (bin) BinSetups(job, ctx.bandCount);
    } catch (const std::bad_alloc&) {
        // Out of memory: this run of triangles is dropped.
        job.setups.Clear();
        job.bands.clear();
        job.drawn.band.clear();
        job.entries.clear();
        job.bandStart.assign(static_cast<size_t>(ctx.bandCount) + 1, 0);
    }
}

void RunBand(const Context& ctx, int band) {
    const int rowBegin = band * kBandRows, rowEnd = rowBegin + kBandRows;
    for (const Command& cmd : ctx.commands) {
        if (!cmd.isDraw) {
            ClearRows(ctx.clears[cmd.item], rowBegin, rowEnd);
            continue;
        }
        const DrawItem& item = ctx.draws[cmd.item];
        for (uint32_t j = item.firstJob; j < item.firstJob + item.jobCount; ++j) {
            const Job& job = ctx.jobs[j];
            if (job.bandStart.size() <= static_cast<size_t>(band) + 1) continue;
            for (uint32_t e = job.bandStart[band]; e < job.bandStart[band + 1]; ++e)
                RasterizeTriangle(item.ds, job.setups[job.entries[e]], item.target, rowBegin,
                                  rowEnd);
        }
    }
}

void RunDirect(Context& ctx) {
    Job& job = ctx.direct;
    // After an idle gap (a frame paced to the display) the caches hold other programs'
    // data. A draw's texel reads are scattered, and each block of pixels waits for its
    // own, so a cold texture would come in a cache line at a time at the latency of
    // memory; read through in order first, it streams in many times faster.
    const bool cold = std::chrono::steady_clock::now() - ctx.lastBatchEnd > kColdGap;
    const uint16_t* warmed = nullptr;
    for (const Command& cmd : ctx.commands) {
        if (!cmd.isDraw) {
            ClearItem& c = ctx.clears[cmd.item];
            PlanClear(ctx, c);
            ClearRows(c, c.y0, c.y1);
            continue;
        }
        const DrawItem& item = ctx.draws[cmd.item];
        if (cold && item.ds.texels565 && item.ds.texels565 != warmed && WarmTexture(ctx, item))
            warmed = item.ds.texels565;
        for (uint32_t j = item.firstJob; j < item.firstJob + item.jobCount; ++j) {
            job.draw = ctx.jobs[j].draw;
            job.first = ctx.jobs[j].first;
            job.count = ctx.jobs[j].count;
            RunGeometryJob(ctx, job, ctx.scratch[0], false);
            NoteDrawn(ctx, item.target, job.drawn);
            RasterizeWhole(item.ds, job.setups.begin(), job.setups.size(), item.target);
        }
    }
}

}  // namespace raster
