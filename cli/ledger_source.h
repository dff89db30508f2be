#pragma once
// Where fendix-cli reads a ledger from.

#include <string>

#include "core/ledger_snapshot.h"

namespace fendix::cli {

// Reads a file's bytes; throws "Erreur de lecture : <reason>" when it cannot.
std::string readFileBytes(const std::string& path);

// A JSON export of a ledger, or the ledger of a vault folder (one holding ".fendix").
// Bad JSON or a missing transaction list raise the import's own messages.
LedgerSnapshot loadLedger(const std::string& path);

}  // namespace fendix::cli
