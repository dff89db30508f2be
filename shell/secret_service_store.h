#pragma once
// The credential store of a Linux desktop: the Secret Service (GNOME Keyring and the
// like) through libsecret. When it does not answer, the store says so once in the log
// and keeps secrets in memory for the rest of the run.

#include <mutex>
#include <optional>
#include <string>

#include "drive/credential_store.h"

namespace fendix::shell {

class SecretServiceStore : public drive::CredentialStore {
 public:
  // No sink: the log goes to standard error.
  explicit SecretServiceStore(drive::LogSink log = {});
  std::optional<std::string> load(const std::string& name) override;
  void save(const std::string& name, const std::string& secret) override;
  void erase(const std::string& name) override;
  bool usingMemory() const;

 private:
  void fallBack(const std::string& why);

  drive::LogSink log_;
  mutable std::mutex mutex_;
  bool memoryOnly_ = false;
  drive::MemoryCredentialStore memory_;
};

}  // namespace fendix::shell
