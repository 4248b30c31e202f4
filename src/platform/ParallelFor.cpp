#include "platform/ParallelFor.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace platform {

void parallelFor(size_t count, size_t perThread, const std::function<void(size_t, size_t)>& stretch) {
    // A file system call on this kind of item costs a few microseconds, most of it entering the
    // kernel: the calls scale with the cores until the path walks meet.
    constexpr size_t kMaxThreads = 16;
    const size_t threads =
        std::min<size_t>({size_t(std::max(1u, std::thread::hardware_concurrency())), kMaxThreads,
                          (count + std::max<size_t>(perThread, 1) - 1) / std::max<size_t>(perThread, 1)});
    if (threads <= 1) {
        if (count > 0) stretch(0, count);
        return;
    }
    const size_t size = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
        const size_t from = std::min(count, t * size);
        const size_t to = std::min(count, from + size);
        if (from < to) helpers.emplace_back(stretch, from, to);
    }
    stretch(0, std::min(count, size));
    for (std::thread& h : helpers) h.join();
}

}  // namespace platform
