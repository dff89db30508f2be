#pragma once
// fendix-cli commands that change or check a vault folder: add, import-json, check.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

// add COFFRE --date D --montant X --panier P --description T [--sous-categorie S]
int addCommand(const std::vector<std::string>& words, std::ostream& out);
// import-json COFFRE FICHIER: replaces the vault's ledger with a JSON export's, as the
// app's import does; a file that cannot be imported changes nothing.
int importJsonCommand(const std::vector<std::string>& words, std::ostream& out);
// check COFFRE: exit 1 naming every unreadable file, else the vault's counts.
int checkCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
