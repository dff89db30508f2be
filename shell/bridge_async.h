#pragma once
// Bridge methods written as coroutines on the engine's event loop. A method is then one
// line:  bridge.add("syncNow", awaitableMethod(io, [&c](json::Value p) { return c.syncNowCall(std::move(p)); }));
// `fn` must return the awaitable of a named coroutine (a member or free function that
// takes its parameters by value), never be a capturing lambda coroutine itself.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <utility>

#include "shell/bridge.h"

namespace fendix::shell {

namespace detail {

inline BridgeResult resultOf(std::exception_ptr error, json::Value value) {
  if (!error) return BridgeResult::success(std::move(value));
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return BridgeResult::failure(e.what());
  } catch (...) {
    return BridgeResult::failure("Erreur inconnue");
  }
}

}  // namespace detail

template <class Fn>
BridgeHandler awaitableMethod(boost::asio::io_context& io, Fn fn) {
  return [&io, fn = std::move(fn)](json::Value params, BridgeReply reply) {
    boost::asio::co_spawn(io, fn(std::move(params)),
                          [reply = std::move(reply)](std::exception_ptr e, json::Value v) {
                            reply(detail::resultOf(e, std::move(v)));
                          });
  };
}

}  // namespace fendix::shell
