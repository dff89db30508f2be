#pragma once
// The bridge between the page and the engine: one table of methods, each taking and
// giving JSON, and the events the engine pushes to the page. Everything here runs on
// the engine thread; the transports (window, browser mode) carry calls to it.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace fendix::shell {

// A call's outcome: a value, or the message the page's promise is rejected with.
struct BridgeResult {
  bool ok = true;
  json::Value value;
  std::string message;

  static BridgeResult success(json::Value v) { return {true, std::move(v), {}}; }
  static BridgeResult failure(std::string m) { return {false, {}, std::move(m)}; }
};

using BridgeReply = std::function<void(BridgeResult)>;
// A method answers through `reply`, exactly once, now or later (on the engine thread).
using BridgeHandler = std::function<void(json::Value params, BridgeReply reply)>;
using EventSink = std::function<void(const std::string& name, const json::Value& payload)>;

class Bridge {
 public:
  // Adds a method; a name already taken is a programming error (std::logic_error).
  void add(std::string method, BridgeHandler handler);
  // A method that answers at once; an exception becomes the rejection message.
  void addSync(std::string method, std::function<json::Value(const json::Value& params)> fn);

  // Runs `method`. An unknown name, or a handler that throws, answers with a failure.
  void call(std::string_view method, json::Value params, BridgeReply reply) const;
  bool has(std::string_view method) const;

  // Event delivery to the transports. subscribe returns an id for unsubscribe.
  int subscribe(EventSink sink);
  void unsubscribe(int id);
  void emit(const std::string& name, const json::Value& payload) const;

 private:
  std::map<std::string, BridgeHandler, std::less<>> methods_;
  std::map<int, EventSink> sinks_;
  int nextSink_ = 1;
};

}  // namespace fendix::shell
