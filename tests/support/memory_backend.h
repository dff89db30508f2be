#pragma once
// Storage backends for tests: a vault folder in memory, and a wrapper around any backend
// that delays or fails operations on demand.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault/delay_timer.h"
#include "vault/storage_backend.h"

namespace fendix::test {

// A vault folder in memory: path → text. Backends that share one see the same files.
struct MemoryFolder {
  std::map<std::string, std::string> files;
};

class MemoryBackend : public StorageBackend {
 public:
  explicit MemoryBackend(std::shared_ptr<MemoryFolder> folder = std::make_shared<MemoryFolder>(), bool flat = false)
      : folder(std::move(folder)), flat_(flat) {}

  Task<std::optional<std::string>> read(std::string path) override;
  Task<void> write(std::string path, std::string text) override;
  Task<std::vector<std::string>> list(std::string folder) override;
  Task<void> remove(std::string path) override;
  Task<bool> exists(std::string path) override;
  // With `flat`, the sweep of the vault folder and of "cycles" in one call.
  bool offersReadAllFlat() const override { return flat_; }
  Task<VaultFiles> readAllFlat() override;

  std::shared_ptr<MemoryFolder> folder;

 private:
  bool flat_;
};

enum class Op { Read, Write, List, Remove, Exists, ReadAllFlat };

// What happens to one operation. By default nothing: it runs at once.
struct Fault {
  int yields = 0;                        // gives way to other coroutines this many times first
  std::chrono::milliseconds delay{0};    // then waits this long on a timer
  std::optional<std::string> failBefore{};  // fails with this message without running
  std::optional<std::string> failAfter{};   // runs, then fails with this message
};

// Forwards every operation to `inner`, applying the Fault that `plan` gives for it, and
// records the calls and how many were under way at once.
class ScriptedBackend : public StorageBackend {
 public:
  using Plan = std::function<Fault(Op op, const std::string& path)>;

  explicit ScriptedBackend(std::shared_ptr<StorageBackend> inner, Plan plan = {})
      : plan(std::move(plan)), inner_(std::move(inner)) {}

  Task<std::optional<std::string>> read(std::string path) override;
  Task<void> write(std::string path, std::string text) override;
  Task<std::vector<std::string>> list(std::string folder) override;
  Task<void> remove(std::string path) override;
  Task<bool> exists(std::string path) override;
  std::string where() const override { return inner_->where(); }
  bool offersReadAllFlat() const override { return inner_->offersReadAllFlat(); }
  Task<VaultFiles> readAllFlat() override;

  Plan plan;
  TimerFactory timers = steadyDelayTimer;  // for the faults' delays
  std::vector<std::pair<Op, std::string>> calls;
  int inFlight = 0;
  int maxInFlight = 0;

 private:
  // Counts the call, waits and fails as planned; gives the fault to apply afterwards.
  Task<Fault> begin(Op op, std::string path);
  void end(const Fault& fault);
  // Counts an operation as under way for its lifetime.
  struct Running {
    explicit Running(ScriptedBackend& b);
    ~Running();
    ScriptedBackend& backend;
  };

  std::shared_ptr<StorageBackend> inner_;
};

}  // namespace fendix::test
