// Worker threads for the pipeline (see pool.h).
#include "pool.h"

#include <chrono>
#include <system_error>

namespace raster {
namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

constexpr int kSpinRounds = 20000;  // the caller's wait for workers before it yields

// How long an idle worker watches for more work before it sleeps. Draws of one frame
// follow each other within microseconds; between frames the device waits for the
// display's refresh, and a worker that kept spinning then would burn a core for nothing.
constexpr auto kIdleSpin = std::chrono::microseconds(20);

}  // namespace

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

unsigned Pool::Start(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) {
        try {
            workers_.emplace_back([this, i] { Loop(i); });
        } catch (const std::system_error&) {
            break;  // run with the threads we have
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    return Threads();
}

void Pool::Run(Task task, void* data, unsigned threads) {
    if (workers_.empty() || threads <= 1) {
        task(data, 0);
        return;
    }
    task_ = task;
    data_ = data;
    threads_.store(threads, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    joined_.store(0, std::memory_order_release);  // open: publishes task_, data_, threads_
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    task(data, 0);
    // Every item is taken: shut the run, then wait for the workers inside it.
    const uint32_t joined = joined_.fetch_or(kClosed, std::memory_order_acq_rel) & ~kClosed;
    for (int spins = 0; finished_.load(std::memory_order_acquire) != joined; ++spins) {
        if (spins < kSpinRounds) {
            CpuRelax();
        } else {
            std::this_thread::yield();
        }
    }
}

void Pool::Loop(unsigned id) {
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = generation_.load(std::memory_order_acquire);
        if (now == seen) {
            const auto until = std::chrono::steady_clock::now() + kIdleSpin;
            for (int spins = 1; now == seen; ++spins) {
                CpuRelax();
                now = generation_.load(std::memory_order_acquire);
                if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) break;
            }
        }
        if (now == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                return quit_.load(std::memory_order_relaxed) ||
                       generation_.load(std::memory_order_acquire) != seen;
            });
            now = generation_.load(std::memory_order_acquire);
        }
        seen = now;
        if (quit_.load(std::memory_order_acquire)) return;
        // Join the run if it is still open; a run that closed before this worker woke
        // needs nothing from it.
        uint32_t j = joined_.load(std::memory_order_acquire);
        bool in = false;
        // A worker that reads the size of another run than it joins only helps or
        // stays out: the caller waits for those that joined.
        while (!(j & kClosed) && id < threads_.load(std::memory_order_relaxed)) {
            if (joined_.compare_exchange_weak(j, j + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                in = true;
                break;
            }
        }
        if (!in) continue;
        task_(data_, id);
        finished_.fetch_add(1, std::memory_order_acq_rel);
    }
}

}  // namespace raster
