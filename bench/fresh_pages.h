#pragma once
// Pages a benchmark touches for the first time: fresh memory is slow on virtual machines.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace fendix::bench {

inline long freshPages() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Counts the fresh pages of the timed loop, per iteration, as the "freshPages" counter.
struct FreshPages {
  explicit FreshPages(benchmark::State& s) : state(s), before(freshPages()) {}
  ~FreshPages() {
    state.counters["freshPages"] =
        benchmark::Counter(static_cast<double>(freshPages() - before), benchmark::Counter::kAvgIterations);
  }
  benchmark::State& state;
  long before;
};

}  // namespace fendix::bench
