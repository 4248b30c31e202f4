#pragma once
// Work over many independent items (a long folder's file dates) on several threads.
#include <cstddef>
#include <functional>

namespace platform {

// Calls stretch(from, to) over [0, count) in stretches of at least perThread items, one thread
// each (the calling thread takes the first), at most one per core up to 16; returns when all
// are done.
void parallelFor(size_t count, size_t perThread, const std::function<void(size_t from, size_t to)>& stretch);

}  // namespace platform
