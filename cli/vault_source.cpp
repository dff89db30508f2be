#include "cli/vault_source.h"

#include <filesystem>
#include <memory>

#include "vault/run_to_end.h"
#include "vault/local_folder_backend.h"
#include "vault/vault_store.h"

namespace fendix::cli {

void requireVaultFolder(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec) || !std::filesystem::exists(std::filesystem::path(path) / ".fendix", ec))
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
