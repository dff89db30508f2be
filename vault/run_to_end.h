#pragma once
// Runs one vault coroutine to its end on an io_context of its own, for callers that do
// one thing at a time (fendix-cli, tests).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "vault/storage_backend.h"

namespace fendix {

template <typename T>
T runToEnd(Task<T> task) {
  boost::asio::io_context io;
  auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return result.get();
}

}  // namespace fendix
