// fendix-cli: the app's engine without a window.

#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/ledger_commands.h"
#include "cli/serve_command.h"
#include "cli/statement_commands.h"
#include "cli/vault_commands.h"

namespace {

using Command = int (*)(const std::vector<std::string>&, std::ostream&);

// Printed to standard output when asked for, and to standard error after an unknown command. It is
// plain text, separate from the map in main(), so a command added there needs its line here too.
const char* kUsage =
    "fendix-cli — le moteur de Fendix, sans fenêtre\n"
    "\n"
    "Usage :\n"
    "  fendix-cli stats FICHIER [--cycle LIBELLÉ] [--json]   chiffres d'un cycle\n"
    "  fendix-cli export (--csv | --json) FICHIER            export CSV ou JSON du registre\n"
    "  fendix-cli cycles FICHIER                             cycles du registre, du plus récent\n"
    "  fendix-cli add COFFRE --date AAAA-MM-JJ --montant X --panier P --description T [--sous-categorie S]\n"
    "                                                        ajoute un mouvement et synchronise le coffre\n"
    "  fendix-cli edit COFFRE ID [--date D] [--montant X] [--panier P] [--sous-categorie S] [--description T]\n"
    "                                                        corrige un mouvement et synchronise le coffre\n"
    "  fendix-cli cibles COFFRE --besoin N --envie N --developpement N --epargne N\n"
    "                                                        objectifs du budget, en % des revenus (total 100)\n"
    "  fendix-cli import-json COFFRE FICHIER                 remplace le registre du coffre par un export JSON\n"
    "  fendix-cli check COFFRE                               vérifie que chaque fichier du coffre se lit\n"
    "  fendix-cli statement RELEVÉ.csv [--json] [COLONNES]    lecture d'un relevé bancaire\n"
    "  fendix-cli reconcile FICHIER RELEVÉ.csv --from DATE --to DATE [COLONNES] [--json] [--apply]\n"
    "                                                        incohérences entre relevé et registre ;\n"
    "                                                        --apply les enregistre dans le coffre FICHIER\n"
    "  fendix-cli serve [--port N]                           l'app dans un navigateur (127.0.0.1)\n"
    "\n"
    "COFFRE est un dossier de coffre (il contient .fendix) ; il peut aussi tenir lieu de FICHIER.\n"
    "FICHIER est un export JSON de Fendix. COLONNES : --date N --label N (--amount N | --debit N --credit N),\n"
    "numéros de colonne à partir de 0 ; sans elles, les colonnes sont devinées.\n";

}  // namespace

int main(int argc, char** argv) {
  // Keyed by std::string so that lookup compares text; keys of type const char* would compare
  // addresses. All the functions share one signature, so the call below needs no case per command.
  const std::map<std::string, Command> commands{
      {"stats", fendix::cli::statsCommand},
      {"export", fendix::cli::exportCommand},
      {"cycles", fendix::cli::cyclesCommand},
      {"add", fendix::cli::addCommand},
      {"edit", fendix::cli::editCommand},
      {"cibles", fendix::cli::ciblesCommand},
      {"import-json", fendix::cli::importJsonCommand},
      {"check", fendix::cli::checkCommand},
      {"serve", fendix::cli::serveCommand},
      {"statement", fendix::cli::statementCommand},
      {"reconcile", fendix::cli::reconcileCommand},
  };
  // Skips argv[0], the program's own name.
  std::vector<std::string> words(argv + 1, argv + argc);
  // The empty test comes first, as words[0] must not be read when there is none.
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    std::cout << kUsage;
    // Help that was asked for is a success; a call without a command prints the same text but
    // fails with 1.
    return words.empty() ? 1 : 0;
  }
  auto it = commands.find(words[0]);
  if (it == commands.end()) {
    std::cerr << "Commande inconnue : " << words[0] << "\n\n" << kUsage;
    return 1;
  }
  try {
    // Commands count their positional arguments from 0 after their own name: "stats a.json"
    // becomes {"a.json"}, so required(0) finds the file. `it` points into the map, not into
    // `words`, and survives the erase.
    words.erase(words.begin());
    // The command's return value becomes the exit status.
    return it->second(words, std::cout);
  } catch (const std::exception& e) {
    // Keeps error messages out of standard output, which may hold JSON or an export being
    // redirected.
    std::cerr << e.what() << "\n";
    return 1;
  }
}
