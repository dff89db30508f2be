/*
 * Routes the page's calls to named handlers and the engine's events to the subscribed sinks. Both
 * kinds of handler go through one table, and call() guards the reply.
 */
#include "shell/bridge.h"

#include <memory>
#include <stdexcept>

namespace fendix::shell {

void Bridge::add(std::string method, BridgeHandler handler) {
  // Checked first because emplace would silently keep the old handler.
  if (methods_.count(method)) throw std::logic_error("bridge method registered twice: " + method);
  methods_.emplace(std::move(method), std::move(handler));
}

void Bridge::addSync(std::string method, std::function<json::Value(const json::Value&)> fn) {
  add(std::move(method), [fn = std::move(fn)](json::Value params, BridgeReply reply) {
    // An exception from fn passes through here to call(), which turns it into the failure.
    reply(BridgeResult::success(fn(params)));
  });
}

void Bridge::call(std::string_view method, json::Value params, BridgeReply reply) const {
  auto it = methods_.find(method);
  if (it == methods_.end()) {
    reply(BridgeResult::failure("Méthode inconnue : " + std::string(method)));
    return;
  }
  // The handler may throw before or instead of replying; the page still gets one answer.
  auto answered = std::make_shared<bool>(false);
  // The flag is shared because a handler may keep its reply after call() has returned. A throw
  // after a reply is dropped the same way.
  BridgeReply once = [answered, reply](BridgeResult r) {
    if (*answered) return;
    *answered = true;
    reply(std::move(r));
  };
  try {
    it->second(std::move(params), once);
  } catch (const std::exception& e) {
    once(BridgeResult::failure(e.what()));
  }
}

bool Bridge::has(std::string_view method) const { return methods_.find(method) != methods_.end(); }

int Bridge::subscribe(EventSink sink) {
  int id = nextSink_++;
  sinks_.emplace(id, std::move(sink));
  return id;
}

void Bridge::unsubscribe(int id) { sinks_.erase(id); }

void Bridge::emit(const std::string& name, const json::Value& payload) const {
  // A sink removed meanwhile still gets this event from the copy; one added meanwhile starts with
  // the next.
  auto sinks = sinks_;  // a sink may unsubscribe while it runs
  for (const auto& [id, sink] : sinks) sink(name, payload);
}

}  // namespace fendix::shell
