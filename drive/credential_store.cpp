/*
 * Keeps named secrets in memory, and keeps the refresh token in a credential store reached through
 * a worker thread. loadRefresh and saveRefresh start a coroutine on a pool of one thread and wait
 * for its result, so the caller's thread is not blocked and the calls do not overlap. That
 * coroutine shares ownership of the state it works on, and moves a token found in the preference
 * store to the credential store.
 */
#include "drive/credential_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>

#include "vault/device_state.h"

namespace fendix::drive {

namespace asio = boost::asio;

LogSink standardErrorLog() {
  // The view need not end in a zero byte, so its length is passed as the precision.
  return [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); };
}

std::optional<std::string> MemoryCredentialStore::load(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::save(const std::string& name, const std::string& secret) {
  std::lock_guard lock(mutex_);
  secrets_[name] = secret;
}

void MemoryCredentialStore::erase(const std::string& name) {
  std::lock_guard lock(mutex_);
  secrets_.erase(name);
}

// What the blocking calls use; they run on the worker thread only.
struct KeyringRefreshStore::Shared {
  std::shared_ptr<CredentialStore> credentials;
  std::filesystem::path preferencesFolder;
  std::unique_ptr<PreferenceStore> preferences;  // opened on first need

  // Opened here and not in the constructor, so the opening happens on the worker, and a failure to
  // open can be caught by the coroutine that asked. After a failure the pointer is still null and
  // the next call tries again.
  PreferenceStore& prefs() {
    if (!preferences) preferences = std::make_unique<PreferenceStore>(preferencesFolder);
    return *preferences;
  }
};

struct KeyringRefreshStore::Worker {
  // One thread puts the calls in sequence, which is why Shared needs no mutex.
  asio::thread_pool pool{1};
};

namespace {

const std::string kEntry(kLegacyRefreshTokenKey);

Task<std::optional<std::string>> loadBlocking(std::shared_ptr<KeyringRefreshStore::Shared> s) {
  std::optional<std::string> stored = s->credentials->load(kEntry);
  if (stored && !stored->empty()) co_return stored;
  // An unreadable preference store holds no token worth moving.
  std::optional<std::string> legacy;
  try {
    legacy = s->prefs().get(kLegacyRefreshTokenKey);
  } catch (const std::exception&) {
  }
  if (!legacy || legacy->empty()) co_return std::nullopt;
  // Saved before it is removed: if the save throws, the old copy is still there for the next load.
  s->credentials->save(kEntry, *legacy);
  s->prefs().remove(kLegacyRefreshTokenKey);
  co_return legacy;
}

Task<void> saveBlocking(std::shared_ptr<KeyringRefreshStore::Shared> s, std::string token) {
  if (token.empty()) {
    s->credentials->erase(kEntry);
  } else {
    s->credentials->save(kEntry, token);
  }
  try {
    s->prefs().remove(kLegacyRefreshTokenKey);
  } catch (const std::exception&) {
    // Nothing can be left there once the preference store opens again: loadRefresh
    // moves any value it finds.
  }
  co_return;
}

}  // namespace

KeyringRefreshStore::KeyringRefreshStore(std::shared_ptr<CredentialStore> credentials,
                                         std::filesystem::path preferencesFolder)
    : shared_(std::make_shared<Shared>()), worker_(std::make_unique<Worker>()) {
  shared_->credentials = std::move(credentials);
  shared_->preferencesFolder = std::move(preferencesFolder);
}

KeyringRefreshStore::~KeyringRefreshStore() = default;

Task<std::optional<std::string>> KeyringRefreshStore::loadRefresh() {
  // Holds this object in the coroutine's frame, so the pool is not destroyed while its work is
  // awaited.
  std::shared_ptr<KeyringRefreshStore> self = shared_from_this();
  co_return co_await asio::co_spawn(worker_->pool.get_executor(), loadBlocking(shared_), asio::use_awaitable);
}

Task<void> KeyringRefreshStore::saveRefresh(std::string token) {
  std::shared_ptr<KeyringRefreshStore> self = shared_from_this();
  co_await asio::co_spawn(worker_->pool.get_executor(), saveBlocking(shared_, std::move(token)), asio::use_awaitable);
}

}  // namespace fendix::drive
