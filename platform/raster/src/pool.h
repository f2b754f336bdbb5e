// A small pool of worker threads that run one function on several threads at once; the
// function pulls its own work items from an atomic counter. Workers spin briefly
// between runs (the runs of one batch follow each other closely) and then sleep, so
// workers a run does not ask for cost nothing.
//
// A run is open from its start until the caller's own call of the function returns:
// by then every work item has been taken. Workers join only while it is open, and the
// caller waits only for those that joined, never for a worker still waking up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace raster {

class Pool {
public:
    using Task = void (*)(void* data, unsigned worker);

    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();

    // Starts up to threads - 1 workers (the caller is thread 0). Returns the number of
    // threads that will run each task, at least 1.
    unsigned Start(unsigned threads);
    unsigned Threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Runs task(data, 0) on the caller and task(data, i) on each worker i < threads that
    // joins in time; returns when all of them have finished.
    void Run(Task task, void* data, unsigned threads = ~0u);

private:
    void Loop(unsigned id);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<uint32_t> generation_{0};
    static constexpr uint32_t kClosed = 1u << 31;
    std::atomic<uint32_t> joined_{kClosed};  // workers in this run, | kClosed once shut
    std::atomic<uint32_t> finished_{0};      // of those, how many are done
    Task task_ = nullptr;
    void* data_ = nullptr;
    std::atomic<unsigned> threads_{0};  // workers with a smaller id join the run
    std::atomic<bool> quit_{false};
};

}  // namespace raster
