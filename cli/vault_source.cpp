/*
 * Checks that a folder holds a vault, loads its whole state through the store, and shapes such a
 * state into a ledger snapshot. The marker check comes first, so a folder without a vault fails
 * before a store is built.
 */
#include "cli/vault_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "core/system_error_text.h"

#include "vault/run_to_end.h"
#include "vault/local_folder_backend.h"
#include "vault/vault_store.h"

namespace fendix::cli {

// Only an absent marker means "no vault here": a folder that may not be read says why.
void requireVaultFolder(const std::string& path) {
  std::string marker = (std::filesystem::path(path) / kMarkerPath).string();
  struct stat st {};
  errno = 0;
  bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder && ::stat(marker.c_str(), &st) == 0) return;
  // A path that exists but is no folder leaves errno at 0 and gets the "Aucun coffre" message
  // below. A marker refused with EACCES is reported here instead, under the marker's own path.
  if (errno != ENOENT && errno != ENOTDIR && (folder || errno != 0))
    throw std::runtime_error("Coffre illisible : " + systemErrorText(errno) + " (" + (folder ? marker : path) + ")");
  throw std::runtime_error("Aucun coffre Fendix dans ce dossier (marqueur .fendix introuvable) : " + path);
}

StoreState readVaultFolder(const std::string& folder) {
  requireVaultFolder(folder);
  VaultStore store(std::make_shared<LocalFolderBackend>(folder), "");
  return decodeStore(runToEnd(store.readAll()));
}

LedgerSnapshot snapshotOf(StoreState state) {
  LedgerSnapshot s;
  s.version = 1;
  s.transactions = std::move(state.transactions);
  s.config = std::move(state.config);
  s.importedHashes = std::move(state.importedHashes);
  s.recurring = std::move(state.recurring);
  return s;
}

}  // namespace fendix::cli
