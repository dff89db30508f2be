#pragma once
// fendix-cli commands that change or check a vault folder: add, check.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

// add COFFRE --date D --montant X --panier P --description T [--sous-categorie S]
int addCommand(const std::vector<std::string>& words, std::ostream& out);
// check COFFRE: exit 1 naming every unreadable file, else the vault's counts.
int checkCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
