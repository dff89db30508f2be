/*
 * Keeps a vault's files in a sorted map keyed by full path, and wraps any backend with planned
 * faults. Folders exist just as path prefixes, so listing and existence checks start at
 * lower_bound and rely on the map's order. Each scripted operation counts itself as running,
 * passes through begin, calls the inner backend, then passes through end before handing back its
 * result.
 */
#include "tests/support/memory_backend.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

namespace fendix::test {
namespace asio = boost::asio;

Task<std::optional<std::string>> MemoryBackend::read(std::string path) {
  auto it = folder->files.find(path);
  if (it == folder->files.end()) co_return std::nullopt;
  co_return it->second;
}

Task<void> MemoryBackend::write(std::string path, std::string text) {
  folder->files[path] = std::move(text);
  co_return;
}

Task<std::vector<std::string>> MemoryBackend::list(std::string sub) {
  std::vector<std::string> names;
  std::string prefix = sub + "/";
  // Sorted keys put everything under the prefix in one run. For "cycles", "cycles/2024-03.json"
  // gives "2024-03.json", while "cycles/old/a.json" is skipped as deeper.
  for (auto it = folder->files.lower_bound(prefix); it != folder->files.end() && it->first.starts_with(prefix); ++it) {
    std::string name = it->first.substr(prefix.size());
    if (name.find('/') == std::string::npos) names.push_back(name);
  }
  co_return names;
}

Task<void> MemoryBackend::remove(std::string path) {
  folder->files.erase(path);
  co_return;
}

Task<bool> MemoryBackend::exists(std::string path) {
  if (folder->files.count(path)) co_return true;
  // A folder exists while some file lies below it; the added slash keeps "cycles2/a" from counting
  // for "cycles".
  auto below = folder->files.lower_bound(path + "/");
  co_return below != folder->files.end() && below->first.starts_with(path + "/");
}

Task<VaultFiles> MemoryBackend::readAllFlat() {
  VaultFiles files;
  for (const auto& [path, text] : folder->files) {
    std::size_t slash = path.find('/');
    bool direct = slash == std::string::npos;
    // 7 is the length of "cycles/", so a further slash means a deeper file, which is left out.
    bool inCycles = path.starts_with("cycles/") && path.find('/', 7) == std::string::npos;
    if (direct || inCycles) files.append(path, text);
  }
  co_return files;
}

Task<Fault> ScriptedBackend::begin(Op op, std::string path) {
  // Recorded before the plan is asked and before any delay or failure, so calls holds failed
  // operations too, in the order they started.
  calls.emplace_back(op, path);
  Fault fault = plan ? plan(op, path) : Fault{};
  auto executor = co_await asio::this_coro::executor;
  // Each post puts this coroutine behind the handlers already queued, letting other operations
  // interleave.
  for (int i = 0; i < fault.yields; ++i) co_await asio::post(executor, asio::use_awaitable);
  if (fault.delay.count() > 0) {
    std::unique_ptr<DelayTimer> timer = timers(executor);
    co_await timer->wait(fault.delay);
  }
  if (fault.failBefore) throw std::runtime_error(*fault.failBefore);
  co_return fault;
}

// Throws after the inner operation has taken effect: a write with failAfter is stored, yet its
// caller sees an error.
void ScriptedBackend::end(const Fault& fault) {
  if (fault.failAfter) throw std::runtime_error(*fault.failAfter);
}

// Held as a local of each operation's coroutine, so the count covers the planned delays and drops
// again when a fault throws.
ScriptedBackend::Running::Running(ScriptedBackend& b) : backend(b) {
  ++backend.inFlight;
  backend.maxInFlight = std::max(backend.maxInFlight, backend.inFlight);
}

ScriptedBackend::Running::~Running() { --backend.inFlight; }

Task<std::optional<std::string>> ScriptedBackend::read(std::string path) {
  Running running(*this);
  Fault fault = co_await begin(Op::Read, path);
  std::optional<std::string> text = co_await inner_->read(path);
  end(fault);
  co_return text;
}

Task<void> ScriptedBackend::write(std::string path, std::string text) {
  Running running(*this);
  Fault fault = co_await begin(Op::Write, path);
  co_await inner_->write(path, std::move(text));
  end(fault);
}

Task<std::vector<std::string>> ScriptedBackend::list(std::string sub) {
  Running running(*this);
  Fault fault = co_await begin(Op::List, sub);
  std::vector<std::string> names = co_await inner_->list(sub);
  end(fault);
  co_return names;
}

Task<void> ScriptedBackend::remove(std::string path) {
  Running running(*this);
  Fault fault = co_await begin(Op::Remove, path);
  co_await inner_->remove(path);
  end(fault);
}

Task<bool> ScriptedBackend::exists(std::string path) {
  Running running(*this);
  Fault fault = co_await begin(Op::Exists, path);
  bool found = co_await inner_->exists(path);
  end(fault);
  co_return found;
}

Task<VaultFiles> ScriptedBackend::readAllFlat() {
  Running running(*this);
  Fault fault = co_await begin(Op::ReadAllFlat, "");
  VaultFiles files = co_await inner_->readAllFlat();
  end(fault);
  co_return files;
}

}  // namespace fendix::test
