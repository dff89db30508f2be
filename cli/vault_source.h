#pragma once
// fendix-cli on vault folders: a folder holding ".fendix" is a vault.

#include <string>

#include "vault/store_format.h"

namespace fendix::cli {

// Throws "Aucun coffre Fendix dans ce dossier…" unless `path` is a folder holding the
// vault marker.
void requireVaultFolder(const std::string& path);

// The state of the vault in `folder`, read without writing anything (no migration is
// written back). Throws when it is no vault, or a file cannot be read or is not valid JSON.
StoreState readVaultFolder(const std::string& folder);

// The ledger of a vault state, as the app's controller holds it after opening it.
LedgerSnapshot snapshotOf(StoreState state);

}  // namespace fendix::cli
