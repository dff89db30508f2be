/*
 * Exercises the bridge in process: named handlers, the reply each call hands back, events to
 * subscribers, and coroutine handlers. Handlers come in three shapes, returning a value, calling a
 * reply themselves, or awaiting on an io_context, and callers see a BridgeResult from each.
 * Synchronous methods go through callNow, which checks that one reply came before call returned.
 * Coroutine replies arrive later, once the test runs the context.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "shell/bridge_async.h"
#include "shell/bridge_params.h"

namespace fendix::shell {
namespace {

namespace asio = boost::asio;

// Works for methods that reply before call returns, since the callback writes to locals of this
// function. If no reply comes, the caller gets the "no reply" failure and the count check names
// the method.
BridgeResult callNow(const Bridge& bridge, std::string_view method, json::Value params = {}) {
  BridgeResult out = BridgeResult::failure("no reply");
  int replies = 0;
  bridge.call(method, std::move(params), [&](BridgeResult r) {
    out = std::move(r);
    ++replies;
  });
  EXPECT_EQ(replies, 1) << method;
  return out;
}

TEST(Bridge, AnswersEveryCallOnceWithAValueOrAMessage) {
  Bridge bridge;
  bridge.addSync("echo", [](const json::Value& p) { return p; });
  bridge.addSync("fail", [](const json::Value&) -> json::Value { throw std::runtime_error("Coffre introuvable"); });
  // The second reply must be dropped: callNow counts one reply, and the value checked below is 1,
  // not 2.
  bridge.add("twice", [](json::Value, BridgeReply reply) {
    reply(BridgeResult::success(1));
    reply(BridgeResult::success(2));
  });
  // The exception comes after the answer, so it must neither replace "done" nor produce a second
  // reply.
  bridge.add("replyThenThrow", [](json::Value, BridgeReply reply) {
    reply(BridgeResult::success("done"));
    throw std::runtime_error("late");
  });
  bridge.addSync("name", [](const json::Value& p) -> json::Value { return requiredText(p, "name"); });

  EXPECT_EQ(callNow(bridge, "echo", json::Object{{"a", 1}}).value, (json::Value(json::Object{{"a", 1}})));
  BridgeResult failed = callNow(bridge, "fail");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "Coffre introuvable");
  EXPECT_EQ(callNow(bridge, "nope").message, "Méthode inconnue : nope");
  EXPECT_EQ(callNow(bridge, "twice").value, json::Value(1));
  EXPECT_EQ(callNow(bridge, "replyThenThrow").value, json::Value("done"));
  EXPECT_EQ(callNow(bridge, "name", json::Object{{"name", 3}}).message, "Paramètre attendu : name (texte).");
}

TEST(Bridge, RefusesADuplicateMethod) {
  Bridge bridge;
  bridge.addSync("state", [](const json::Value&) { return json::Value{}; });
  EXPECT_THROW(bridge.addSync("state", [](const json::Value&) { return json::Value{}; }), std::logic_error);
}

TEST(Bridge, EventsReachEverySubscriberUntilItLeaves) {
  Bridge bridge;
  std::vector<std::string> seen;
  int a = bridge.subscribe([&](const std::string& name, const json::Value&) { seen.push_back("a:" + name); });
  // Declared before subscribing because the lambda reads the id through a reference when the event
  // arrives.
  int b = 0;
  b = bridge.subscribe([&](const std::string& name, const json::Value&) {
    seen.push_back("b:" + name);
    bridge.unsubscribe(b);  // leaving while the event is delivered is allowed
  });
  bridge.emit("state", json::Object{});
  bridge.emit("theme", "light");
  bridge.unsubscribe(a);
  bridge.emit("state", json::Object{});
  // b left during the first event and a after "theme", so the last "state" reaches nobody.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:state", "b:state", "a:theme"}));
}

// Coroutine methods, as the ledger controller's operations are written.
asio::awaitable<json::Value> slowDouble(json::Value params) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
  co_await timer.async_wait(asio::use_awaitable);
  // Thrown after the suspension, so the error leaves a resumed coroutine, long after call has
  // returned.
  if (!params.isNumber()) throw std::invalid_argument("Nombre attendu");
  co_return params.asNumber() * 2;
}

TEST(Bridge, CoroutineMethodsAnswerWhenTheyFinish) {
  asio::io_context io;
  Bridge bridge;
  bridge.add("double", awaitableMethod(io, [](json::Value p) { return slowDouble(std::move(p)); }));
  std::vector<BridgeResult> results;
  bridge.call("double", 21, [&](BridgeResult r) { results.push_back(std::move(r)); });
  bridge.call("double", "x", [&](BridgeResult r) { results.push_back(std::move(r)); });
  // The timers complete through io, which has not run yet, so neither reply can be there.
  EXPECT_TRUE(results.empty());
  io.run();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].value, json::Value(42));
  EXPECT_FALSE(results[1].ok);
  EXPECT_EQ(results[1].message, "Nombre attendu");
}

}  // namespace
}  // namespace fendix::shell
