#pragma once
// Runs coroutines on a test's own io_context, step by step, so timers and the work of
// other threads interleave as they would on the engine thread.

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "vault/storage_backend.h"

namespace fendix::test {

// Runs `io` until `task` has ended; gives its value or raises its failure.
template <typename T>
T runUntilDone(boost::asio::io_context& io, Task<T> task) {
  auto done = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.restart();
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  return done.get();
}

// Lets what is under way on `io` (armed writes, late answers) run for `d`.
inline void settle(boost::asio::io_context& io, std::chrono::milliseconds d) {
  io.restart();
  io.run_for(d);
}

}  // namespace fendix::test
