#pragma once
// fendix-cli commands that change or check a vault folder: add, edit, cibles, import-json,
// check.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

class Args;
// A signed amount in euros as quick entry reads it: "-12,50", "-12.5", "30", "1 250";
// a UsageError otherwise.
double amountOption(const std::string& text);
// The option's value; a UsageError when it is missing or empty.
std::string requiredOption(const Args& args, const std::string& name);

// add COFFRE --date D --montant X --panier P --description T [--sous-categorie S]
int addCommand(const std::vector<std::string>& words, std::ostream& out);
// edit COFFRE ID [--date D] [--montant X] [--panier P] [--sous-categorie S] [--description T]:
// corrects the given fields of a movement, as the app's correction dialog does.
int editCommand(const std::vector<std::string>& words, std::ostream& out);
// cibles COFFRE --besoin N --envie N --developpement N --epargne N: the target shares of
// income, whole percents summing to 100.
int ciblesCommand(const std::vector<std::string>& words, std::ostream& out);
// import-json COFFRE FICHIER: replaces the vault's ledger with a JSON export's, as the
// app's import does; a file that cannot be imported changes nothing.
int importJsonCommand(const std::vector<std::string>& words, std::ostream& out);
// check COFFRE: exit 1 naming every unreadable file, else the vault's counts.
int checkCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
