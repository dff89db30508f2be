#pragma once
// Runs coroutines on a test's own io_context, step by step, so timers and the work of
// other threads interleave as they would on the engine thread.

#include <chrono>
#include <future>
#include <stdexcept>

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

// Runs `io` until `done()` holds: for results that come from other threads (the file
// threads, the HTTP worker) once the test's clock has set them off. Fails after a minute.
template <typename Done>
void runUntil(boost::asio::io_context& io, Done done) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  io.restart();
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("runUntil: never done");
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
}

}  // namespace fendix::test
