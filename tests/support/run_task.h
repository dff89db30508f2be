#pragma once
// Runs a vault coroutine to its end on a fresh io_context, for tests.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "vault/storage_backend.h"

namespace fendix::test {

template <typename T>
T runTask(Task<T> task) {
  boost::asio::io_context io;
  auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return result.get();
}

}  // namespace fendix::test
