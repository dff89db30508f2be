#pragma once
// Work over many files split in contiguous shares run side by side on the file threads.

#include <cstddef>
#include <functional>

#include "vault/storage_backend.h"

namespace fendix {

// Runs `work(from, to)` over contiguous shares of [0, count), at most one per file
// thread and none smaller than `smallest` (a hop to the pool costs more than a stat), and
// waits for all of them; raises the first failure once every share has ended. The caller
// keeps what `work` touches alive until then. Pass a named std::function: g++ 12 destroys
// a temporary made in a co_await expression twice.
Task<void> inFileThreadShares(std::size_t count, std::size_t smallest, std::function<void(std::size_t, std::size_t)> work);

}  // namespace fendix
