// Entry points: contexts, textures, and the queue that Clear and DrawIndexed fill and
// Finish drains — geometry jobs first, on the batch's threads, then the bands of pixel
// rows, on the batch's threads (one thread runs the commands straight through instead).
// Each band replays all commands in order, so the picture does not depend on how many
// threads ran. A whole clear empties the queue of the work it would overwrite.
#include <algorithm>
#include <cstring>
#include <new>

#include "context.h"

namespace raster {
namespace {

constexpr uint32_t kJobsPerThread = 3;
constexpr uint32_t kMinJobTriangles = 256;
// Work queued before DrawIndexed drains the queue itself; bounds the setup memory.
constexpr uint32_t kFlushTriangles = 1u << 18;
constexpr int kMaxTextureSize = 16384;
constexpr unsigned kMaxThreads = 64;

void PrepareScratch(ThreadScratch& s) {
    s.cache.assign(kVertexCacheSize, CachedVertex{});
    s.indices.resize(size_t(kJobTriangles) * 3);
    s.range.resize(kRangeVertices);
    s.rangeCodes.resize(kRangeVertices);
}

bool LayoutFits(const VertexLayout& l) {
    auto fits = [&](int offset, uint32_t size) {
        return offset < 0 || (static_cast<uint64_t>(offset) + size <= l.stride);
    };
    return l.stride > 0 && l.position >= 0 && fits(l.position, 12) && fits(l.normal, 12) &&
           fits(l.diffuse, 4) && fits(l.texcoord, 8);
}

void GeometryTask(void* data, unsigned worker) {
    Context& ctx = *static_cast<Context*>(data);
    for (uint32_t j; (j = ctx.next.fetch_add(1, std::memory_order_relaxed)) < ctx.jobCount;)
        RunGeometryJob(ctx, ctx.jobs[j], ctx.scratch[worker], true);
}

void BandTask(void* data, unsigned) {
    Context& ctx = *static_cast<Context*>(data);
    const auto bands = static_cast<uint32_t>(ctx.bandCount);
    for (uint32_t b; (b = ctx.next.fetch_add(1, std::memory_order_relaxed)) < bands;)
        RunBand(ctx, static_cast<int>(ctx.bandOrder.size() == bands ? ctx.bandOrder[b] : b));
}

// Bands with the most binned triangles first, so that the busy ones start early and the
// threads finish together.
void OrderBands(Context& ctx) {
    const auto bands = static_cast<size_t>(ctx.bandCount);
    try {
        ctx.bandWork.assign(bands, 0);
        ctx.bandOrder.resize(bands);
    } catch (const std::bad_alloc&) {
        ctx.bandOrder.clear();  // out of memory: the bands go in row order
        return;
    }
    for (uint32_t j = 0; j < ctx.jobCount; ++j) {
        const std::vector<uint32_t>& start = ctx.jobs[j].bandStart;
        if (start.size() != bands + 1) continue;
        for (size_t b = 0; b < bands; ++b) ctx.bandWork[b] += start[b + 1] - start[b];
    }
    for (size_t b = 0; b < bands; ++b) ctx.bandOrder[b] = static_cast<uint32_t>(b);
    std::stable_sort(ctx.bandOrder.begin(), ctx.bandOrder.end(),
                     [&](uint32_t a, uint32_t b) { return ctx.bandWork[a] > ctx.bandWork[b]; });
}

// Starts the workers the first time more than one thread is wanted; returns how many
// threads run this batch.
unsigned BatchThreads(Context& ctx) {
    if (ctx.activeThreads > 1 && !ctx.poolStarted) {
        ctx.poolStarted = true;
        const unsigned n = ctx.pool.Start(ctx.maxThreads);
        try {
            ctx.scratch.resize(n);
            for (size_t i = 1; i < n; ++i) PrepareScratch(ctx.scratch[i]);
        } catch (const std::bad_alloc&) {
            ctx.scratch.resize(1);  // run on the calling thread alone
        }
        ctx.maxThreads = static_cast<unsigned>(ctx.scratch.size());
        ctx.activeThreads = std::min(ctx.activeThreads, ctx.maxThreads);
    }
    return ctx.poolStarted ? ctx.activeThreads : 1;
}

void DropQueue(Context& ctx) {
    ctx.commands.clear();
    ctx.clears.clear();
    ctx.draws.clear();
    ctx.jobCount = 0;
    ctx.queuedTriangles = 0;
}

// Several threads: geometry jobs on every thread, then, once each clear knows what it
// writes, the bands on every thread.
void RunBanded(Context& ctx, unsigned threads) {
    if (ctx.jobCount > 0) {
        ctx.next.store(0, std::memory_order_relaxed);
        ctx.pool.Run(GeometryTask, &ctx, threads);
    }
    for (const Command& c : ctx.commands) {
        if (!c.isDraw) {
            PlanClear(ctx, ctx.clears[c.item]);
            continue;
        }
        const DrawItem& item = ctx.draws[c.item];
        for (uint32_t j = item.firstJob; j < item.firstJob + item.jobCount; ++j)
            NoteDrawn(ctx, item.target, ctx.jobs[j].drawn);
    }
    OrderBands(ctx);
    ctx.next.store(0, std::memory_order_relaxed);
    ctx.pool.Run(BandTask, &ctx, threads);
}

void Flush(Context& ctx) {
    if (ctx.commands.empty()) return;
    int rows = 0;
    for (const Command& c : ctx.commands)
        rows = std::max(rows, c.isDraw ? ctx.draws[c.item].ds.clipY1 : ctx.clears[c.item].y1);
    ctx.bandCount = (rows + kBandRows - 1) / kBandRows;
    const unsigned threads = BatchThreads(ctx);
    if (threads == 1) {
        RunDirect(ctx);
    } else {
        RunBanded(ctx, threads);
    }
    ++ctx.batches;
    ctx.lastBatchEnd = std::chrono::steady_clock::now();
    DropQueue(ctx);
}

// Queues triangles [first, first + count) of the call as one draw piece. On failure
// to allocate, the queue is left as it was and false comes back.
bool QueuePiece(Context& ctx, const DrawItem& proto, uint32_t first, uint32_t count) {
    const size_t drawsBefore = ctx.draws.size();
    const uint32_t jobsBefore = ctx.jobCount;
    try {
        ctx.commands.reserve(ctx.commands.size() + 1);
        ctx.draws.push_back(proto);
        DrawItem& item = ctx.draws.back();
        const auto drawIndex = static_cast<uint32_t>(ctx.draws.size() - 1);
        item.firstJob = ctx.jobCount;
        item.jobCount = 0;
        // With several threads a draw is cut into a few jobs per thread, so that a
        // small draw still keeps them all busy.
        const uint32_t threads = ctx.activeThreads;
        uint32_t perJob = kJobTriangles;
        if (threads > 1)
            perJob = std::clamp((count + threads * kJobsPerThread - 1) / (threads * kJobsPerThread),
                                kMinJobTriangles, kJobTriangles);
        for (uint32_t t = 0; t < count; t += perJob) {
            if (ctx.jobCount == ctx.jobs.size()) ctx.jobs.emplace_back();
            Job& job = ctx.jobs[ctx.jobCount++];
            job.draw = drawIndex;
            job.first = first + t;
            job.count = std::min(perJob, count - t);
            ++item.jobCount;
        }
        ctx.commands.push_back({true, drawIndex});  // reserved: cannot throw
    } catch (const std::bad_alloc&) {
        if (ctx.draws.size() > drawsBefore) ctx.draws.pop_back();
        ctx.jobCount = jobsBefore;
        return false;
    }
    ctx.queuedTriangles += count;
    return true;
}

}  // namespace

Texture* CreateTexture(int width, int height, const uint32_t* argb) {
    if (!argb || width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize)
        return nullptr;
    Texture* t = new (std::nothrow) Texture;
    if (!t) return nullptr;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    t->argb = new (std::nothrow) uint32_t[n];
    if (!t->argb) {
        delete t;
        return nullptr;
    }
    std::memcpy(t->argb, argb, n * sizeof(uint32_t));
    t->width = width;
    t->height = height;
    t->pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    return t;
}

void DestroyTexture(Texture* texture) {
    if (!texture) return;
    for (int i = 0; i < texture->modulatedCount; ++i) delete[] texture->modulated[i].texels;
    delete[] texture->argb;
    delete texture;
}

int TextureWidth(const Texture& texture) { return texture.width; }
int TextureHeight(const Texture& texture) { return texture.height; }

uint32_t TextureTexel(const Texture& texture, int x, int y) {
    if (x < 0 || y < 0 || x >= texture.width || y >= texture.height) return 0;
    return texture
        .argb[static_cast<size_t>(y) * static_cast<size_t>(texture.width) + static_cast<size_t>(x)];
}

Context* CreateContext(unsigned threads) {
    Context* ctx = new (std::nothrow) Context;
    if (!ctx) return nullptr;
    try {
        ctx->scratch.resize(1);
        PrepareScratch(ctx->scratch[0]);
    } catch (const std::bad_alloc&) {
        delete ctx;
        return nullptr;
    }
    ctx->maxThreads = std::min(std::max(threads, 1u), kMaxThreads);
    ctx->activeThreads = ctx->maxThreads;
    return ctx;
}

void DestroyContext(Context* context) { delete context; }

unsigned ContextThreads(const Context& context) { return context.maxThreads; }

void SetThreads(Context& context, unsigned threads) {
    context.activeThreads = std::clamp(threads, 1u, context.maxThreads);
}

unsigned ActiveThreads(const Context& context) { return context.activeThreads; }

bool HasQueuedWork(const Context& context) { return !context.commands.empty(); }

size_t QueuedCommands(const Context& context) { return context.commands.size(); }

size_t QueuedDraws(const Context& context) { return context.draws.size(); }

uint64_t BatchesRun(const Context& context) { return context.batches; }

void TrackTarget(Context& context, const Target& target) {
    Tracking& t = context.tracking;
    t = Tracking{};
    try {
        const size_t bands =
            static_cast<size_t>(std::max(target.height, 0) + kBandRows - 1) / kBandRows;
        t.color.dirty.Reset(bands);
        t.depth.dirty.Reset(bands);
    } catch (const std::bad_alloc&) {
        return;  // out of memory: not tracked, every clear writes all it covers
    }
    t.on = true;
    t.target = target;
}

void ForgetContents(Context& context) {
    context.tracking.color.valid = false;
    context.tracking.depth.valid = false;
}

bool DrawnColor(const Context& context, uint16_t* value, std::vector<Rect>* drawn) {
    const Tracking& t = context.tracking;
    if (!t.on || !t.color.valid) return false;
    try {
        if (drawn) *drawn = t.color.dirty.band;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (value) *value = t.color.value;
    return true;
}

void Clear(Context& context, const Target& target, const Viewport& viewport, uint32_t flags,
           uint32_t argb, float z) {
    flags &= kClearColor | kClearDepth;
    if (!target.color || flags == 0 || viewport.width <= 0 || viewport.height <= 0) return;
    ClearItem c;
    c.target = target;
    c.x0 = std::max(viewport.x, 0);
    c.y0 = std::max(viewport.y, 0);
    c.x1 = static_cast<int>(std::min<int64_t>(int64_t(viewport.x) + viewport.width, target.width));
    c.y1 =
        static_cast<int>(std::min<int64_t>(int64_t(viewport.y) + viewport.height, target.height));
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
    c.flags = flags;
    c.color = PackColor565(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(argb & 0xFF) / 255.0f);
    float zc = z > 0.0f ? z : 0.0f;  // NaN goes to 0
    zc = zc < 1.0f ? zc : 1.0f;
    c.depth = static_cast<uint16_t>(zc * 65535.0f + 0.5f);
    // Covering everything the queued work could have written: that work is not needed.
    const bool whole = c.x0 == 0 && c.y0 == 0 && c.x1 == target.width && c.y1 == target.height &&
                       (flags & kClearColor) && ((flags & kClearDepth) || !target.depth);
    if (whole) {
        bool same = true;
        for (const Command& cmd : context.commands) {
            const Target& t =
                cmd.isDraw ? context.draws[cmd.item].target : context.clears[cmd.item].target;
            same = same && SameTarget(t, target);
        }
        if (same) DropQueue(context);
    }
    try {
        context.clears.push_back(c);
        context.commands.push_back({false, static_cast<uint32_t>(context.clears.size() - 1)});
    } catch (const std::bad_alloc&) {
        if (context.clears.size() > context.commands.size()) context.clears.pop_back();
    }
}

void DrawIndexed(Context& context, const State& state, const Target& target, const DrawCall& call) {
    if (!call.vertices || call.vertexCount == 0 || call.triangleCount == 0) return;
    if ((call.indices16 == nullptr) == (call.indices32 == nullptr)) return;
    if (!LayoutFits(call.layout)) return;
    DrawItem proto;
    if (!DeriveDrawState(state, target, call.layout, &proto.ds)) return;
    proto.target = target;
    proto.call = call;
    for (uint32_t done = 0; done < call.triangleCount;) {
        const uint32_t room = kFlushTriangles - context.queuedTriangles;
        const uint32_t n = std::min(call.triangleCount - done, room);
        if (!QueuePiece(context, proto, done, n)) return;  // out of memory: dropped
        done += n;
        if (context.queuedTriangles >= kFlushTriangles) Flush(context);
    }
}

void Finish(Context& context) { Flush(context); }

}  // namespace raster
