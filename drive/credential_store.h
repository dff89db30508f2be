#pragma once
// The operating system's credential store, reduced to what the app keeps there: a few
// named secrets. The shell hands the platform's own to the engine (on Linux the Secret
// Service, shell/secret_service_store.h). Its calls block (the keyring may take its
// time, or ask the user to unlock it): run them off the engine thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vault/storage_backend.h"

namespace fendix::drive {

// Receives diagnostic lines. Secrets never reach it.
using LogSink = std::function<void(std::string_view line)>;
// Writes each line to standard error.
LogSink standardErrorLog();

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> load(const std::string& name) = 0;
  virtual void save(const std::string& name, const std::string& secret) = 0;
  virtual void erase(const std::string& name) = 0;
};

// Secrets held for this run only.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> load(const std::string& name) override;
  void save(const std::string& name, const std::string& secret) override;
  void erase(const std::string& name) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

// Where the Google refresh token is kept.
class RefreshTokenStore {
 public:
  virtual ~RefreshTokenStore() = default;
  // The stored refresh token, or none.
  virtual Task<std::optional<std::string>> loadRefresh() = 0;
  // Stores the token; the empty text erases it.
  virtual Task<void> saveRefresh(std::string token) = 0;
};

// The credential-store entry "sp-nduxl-tcwgmdf-u4". A token that an earlier release left
// in the device preference store under that same key is moved into the credential store
// the first time it is looked for; the preference store never receives one again.
// The blocking calls run on a thread of their own.
class KeyringRefreshStore : public RefreshTokenStore, public std::enable_shared_from_this<KeyringRefreshStore> {
 public:
  // `preferencesFolder` holds the device preference store.
  KeyringRefreshStore(std::shared_ptr<CredentialStore> credentials, std::filesystem::path preferencesFolder);
  ~KeyringRefreshStore() override;

  Task<std::optional<std::string>> loadRefresh() override;
  Task<void> saveRefresh(std::string token) override;

  struct Shared;

 private:
  struct Worker;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace fendix::drive
