#pragma once
// Bridge methods that need the ledger loaded: a call that comes before the device's copy
// of the ledger is read waits for it, and the waiting calls then run in the order they
// came. (The window's page waits for `ready` itself; a page in a browser may not.)

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "shell/bridge.h"

namespace fendix::shell {

// The calls that came before the ledger was loaded, kept until it is. Engine thread.
struct HeldCalls {
  explicit HeldCalls(Bridge& b) : bridge(b) {}
  Bridge& bridge;
  bool open = false;
  std::vector<std::tuple<std::string, json::Value, BridgeReply>> calls;

  // Runs the held calls in their order, each as if it came now; later calls run at once.
  void release();
};

// Adds methods to the bridge that hold their calls while `held` is not open.
class ReadyMethods {
 public:
  explicit ReadyMethods(HeldCalls& held) : held_(held) {}
  void add(std::string method, BridgeHandler handler);
  void addSync(std::string method, std::function<json::Value(const json::Value& params)> fn);
  // The same, but a call is answered at once by `early` when it has the answer (one stored
  // for the ledger as it is, loaded or not), and as above otherwise.
  using EarlyAnswer = std::function<std::optional<json::Value>(const json::Value& params)>;
  void addSync(std::string method, std::function<json::Value(const json::Value& params)> fn, EarlyAnswer early);

 private:
  HeldCalls& held_;
};

}  // namespace fendix::shell
