/*
 * Wraps bridge handlers so that each call checks a shared open flag: it runs when the flag is set
 * and is queued with its parameters and reply otherwise. Releasing sets the flag and sends the
 * queue through the bridge again.
 */
#include "shell/ready_methods.h"

namespace fendix::shell {

void HeldCalls::release() {
  // Set before the replay, since each replayed call passes through the same wrapper and would
  // otherwise be queued again.
  open = true;
  std::vector<std::tuple<std::string, json::Value, BridgeReply>> waiting = std::move(calls);
  calls.clear();
  for (auto& [method, params, reply] : waiting) bridge.call(method, std::move(params), std::move(reply));
}

void ReadyMethods::add(std::string method, BridgeHandler handler) {
  HeldCalls* held = &held_;
  // Copied first: the method text is moved into the bridge, and a held call needs the name for its
  // replay.
  std::string name = method;
  held_.bridge.add(std::move(method), [held, name, handler = std::move(handler)](json::Value params, BridgeReply reply) {
    if (held->open) return handler(std::move(params), std::move(reply));
    held->calls.emplace_back(name, std::move(params), std::move(reply));
  });
}

void ReadyMethods::addSync(std::string method, std::function<json::Value(const json::Value& params)> fn) {
  add(std::move(method), [fn = std::move(fn)](json::Value params, BridgeReply reply) {
    reply(BridgeResult::success(fn(params)));
  });
}

void ReadyMethods::addSync(std::string method, std::function<json::Value(const json::Value& params)> fn,
                           EarlyAnswer early) {
  HeldCalls* held = &held_;
  std::string name = method;
  held_.bridge.add(std::move(method), [held, name, fn = std::move(fn), early = std::move(early)](
                                          json::Value params, BridgeReply reply) {
    // Tried before the flag, so a stored answer doesn't wait.
    if (std::optional<json::Value> answer = early(params)) return reply(BridgeResult::success(std::move(*answer)));
    if (held->open) return reply(BridgeResult::success(fn(params)));
    held->calls.emplace_back(name, std::move(params), std::move(reply));
  });
}

}  // namespace fendix::shell
