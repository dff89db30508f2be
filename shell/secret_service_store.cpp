/*
 * Keeps named secrets in the desktop's keyring through synchronous libsecret calls. The first call
 * that reports an error switches the store to memory for good, and the failed operation is then
 * repeated there, so callers see no exception from a keyring error. The flag behind that switch is
 * guarded by a mutex.
 */
#include "shell/secret_service_store.h"

#include <libsecret/secret.h>

#include <cstring>

namespace fendix::shell {

namespace {

const SecretSchema* fendixSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s;
    // libsecret reads attributes up to the first one without a name, so the zeroed rest ends the
    // list after "name".
    std::memset(&s, 0, sizeof s);
    s.name = "io.fendix.app.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "name";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Takes the GError's message and frees it; empty when there was none.
std::string takeError(GError*& error) {
  if (!error) return {};
  std::string message = error->message ? error->message : "erreur inconnue";
  g_error_free(error);
  error = nullptr;
  return message;
}

}  // namespace

SecretServiceStore::SecretServiceStore(drive::LogSink log)
    : log_(log ? std::move(log) : drive::standardErrorLog()) {}

bool SecretServiceStore::usingMemory() const {
  std::lock_guard lock(mutex_);
  return memoryOnly_;
}

void SecretServiceStore::fallBack(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    // Threads that fail together log one message: the first sets the flag, the others return here.
    // The lock is released before the log sink runs.
    if (memoryOnly_) return;
    memoryOnly_ = true;
  }
  log_("Trousseau du système indisponible (" + why +
       ") : la connexion Google ne sera gardée qu'en mémoire jusqu'à la fermeture de l'application.");
}

std::optional<std::string> SecretServiceStore::load(const std::string& name) {
  if (usingMemory()) return memory_.load(name);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(fendixSchema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (std::string why = takeError(error); !why.empty()) {
    fallBack(why);
    return memory_.load(name);
  }
  // Null without an error means that no such secret is stored; the store stays on the keyring.
  if (!secret) return std::nullopt;
  std::string value(secret);
  // The copy is made first, because this wipes and frees libsecret's buffer.
  secret_password_free(secret);
  return value;
}

void SecretServiceStore::save(const std::string& name, const std::string& secret) {
  if (usingMemory()) return memory_.save(name, secret);
  GError* error = nullptr;
  secret_password_store_sync(fendixSchema(), SECRET_COLLECTION_DEFAULT, "Fendix — connexion Google Drive",
                             secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
  if (std::string why = takeError(error); !why.empty()) {
    fallBack(why);
    memory_.save(name, secret);
  }
}

void SecretServiceStore::erase(const std::string& name) {
  if (usingMemory()) return memory_.erase(name);
  GError* error = nullptr;
  secret_password_clear_sync(fendixSchema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (std::string why = takeError(error); !why.empty()) {
    fallBack(why);
    memory_.erase(name);
  }
}

}  // namespace fendix::shell
