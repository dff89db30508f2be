/*
 * Keeps a command list as data: a table of rows, each pairing a command's name and help texts with
 * the function that runs it. findCommand() picks one row by name, commands() exposes the whole
 * table, and overallUsage() builds the general help by walking the same rows, so a new row shows
 * up in all three. The table is a constant with static lifetime, so the pointer and span handed
 * out stay valid while the program runs.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <array>

#include "cli/ledger_commands.h"
#include "cli/recurring_commands.h"
#include "cli/search_command.h"
#include "cli/serve_command.h"
#include "cli/statement_commands.h"
#include "cli/trends_command.h"
#include "cli/vault_commands.h"

namespace fendix::cli {
namespace {

// A literal, so that it joins the usage texts below at compile time.
#define FENDIX_COLUMNS_HELP                                                                           \
  "COLONNES : --date N --label N (--amount N | --debit N --credit N), numéros de colonne à partir\n" \
  "de 0 ; sans elles, les colonnes sont devinées.\n"

// Has to stay a macro over string literals: the compiler glues neighbouring literals into one,
// which is how the statement and reconcile rows append it to their own lines. A constant variable
// in that place would not compile. The text ends with a newline so that FENDIX_COLUMNS_HELP, which
// follows it in both rows, starts on a fresh line.
#define FENDIX_STATEMENT_HELP                                                                                       \
  "RELEVÉ est un fichier CSV, OFX, QIF ou CAMT.053 (XML), reconnu à son contenu ; COLONNES ne vaut que pour un CSV.\n" \
  "Un relevé de plusieurs comptes est lu pour le premier ; --compte N lit le N-ième (ou le compte numéro N).\n"

// The fields are filled by position: name, function, summary, usage. The array's size is deduced
// from the rows, so adding one needs no count, but each must be spelled Command{...} for that
// deduction to work. Names must be unique, since findCommand() stops at the first match, and the
// order here is the order of the general help. Summaries carry no newline because overallUsage()
// adds it; usage texts end with their own. The string views point at literals, so a row must not
// be given text built at run time that could die before it.
const std::array kCommands{
    Command{"stats", statsCommand, "chiffres d'un cycle",
            "Usage : fendix-cli stats FICHIER [--cycle LIBELLÉ] [--json]\n"
            "Chiffres d'un cycle : revenus, dépenses, épargne, taux d'épargne et chaque panier face à sa cible.\n"
            "Sans --cycle, le cycle du jour. FICHIER est un export JSON de Fendix ou un dossier de coffre.\n"},
    Command{"forecast", forecastCommand, "échéances à venir du cycle et chiffres prévus",
            "Usage : fendix-cli forecast FICHIER [--cycle LIBELLÉ] [--json]\n"
            "Les occurrences du cycle (par défaut celui du jour) qui ne sont pas encore au registre, puis les\n"
            "chiffres du cycle une fois qu'elles le seront. --json : {\"cycle\", \"upcoming\", \"stats\", \"expected\"}.\n"},
    Command{"export", exportCommand, "export CSV ou JSON du registre",
            "Usage : fendix-cli export (--csv | --json) FICHIER\n"
            "Écrit sur la sortie l'export CSV des mouvements ou l'export JSON du registre.\n"
            "FICHIER est un export JSON de Fendix ou un dossier de coffre.\n"},
    Command{"cycles", cyclesCommand, "cycles du registre, du plus récent",
            "Usage : fendix-cli cycles FICHIER\n"
            "Les cycles qui ont des mouvements, du plus récent au plus ancien.\n"
            "FICHIER est un export JSON de Fendix ou un dossier de coffre.\n"},
    Command{"search", searchCommand, "mouvements trouvés, du plus récent, et leur total",
            "Usage : fendix-cli search FICHIER [--texte T] [--panier P] [--cycle LIBELLÉ] [--json]\n"
            "Les mouvements qui répondent à la recherche, du plus récent au plus ancien, et leur total.\n"
            "Un texte qui est un montant (86,40, 86.4 ou -86,4) trouve aussi les mouvements de ce montant.\n"
            "--json : {\"count\", \"total\", \"ids\"}. FICHIER est un export JSON de Fendix ou un dossier de coffre.\n"},
    Command{"trends", trendsCommand, "les derniers cycles, côte à côte",
            "Usage : fendix-cli trends FICHIER [--cycles N] [--json]\n"
            "Revenus, dépenses, épargne et paniers des N derniers cycles (12 par défaut), du plus ancien.\n"
            "Sans revenus positifs, la part d'un panier est « — » (null avec --json : \"part\").\n"
            "FICHIER est un export JSON de Fendix ou un dossier de coffre.\n"},
    Command{"add", addCommand, "ajoute un mouvement et synchronise le coffre",
            "Usage : fendix-cli add COFFRE --date AAAA-MM-JJ --montant X --panier P --description T\n"
            "                       [--sous-categorie S]\n"
            "Ajoute un mouvement au coffre, comme la saisie rapide, puis synchronise le coffre.\n"
            "Le montant est négatif pour une dépense : -12,50, -12.5 ou -1 250,00 ; 1,250 et 1.250\n"
            "sont refusés (1,25 € ou 1 250 € ?).\n"},
    Command{"edit", editCommand, "corrige un mouvement et synchronise le coffre",
            "Usage : fendix-cli edit COFFRE ID [--date AAAA-MM-JJ] [--montant X] [--panier P]\n"
            "                        [--sous-categorie S] [--description T]\n"
            "Corrige le mouvement ID, comme la fenêtre « Modifier le mouvement », puis synchronise\n"
            "le coffre ; les champs non donnés restent tels quels.\n"},
    Command{"cibles", ciblesCommand, "objectifs du budget, en % des revenus",
            "Usage : fendix-cli cibles COFFRE --besoin N --envie N --developpement N --epargne N\n"
            "Change les objectifs du budget : des nombres de 0 à 100 avec au plus une décimale\n"
            "(17,5), en pourcentage des revenus, dont le total fait 100.\n"},
    Command{"import-json", importJsonCommand, "remplace le registre du coffre par un export JSON",
            "Usage : fendix-cli import-json COFFRE FICHIER\n"
            "Remplace le registre du coffre par celui d'un export JSON, comme l'import de l'app ;\n"
            "un fichier qui ne s'importe pas ne change rien.\n"},
    Command{"recurring", recurringCommand, "échéances : mouvements qui reviennent",
            "Usage : fendix-cli recurring add COFFRE --description T --montant X --panier P\n"
            "                             [--sous-categorie S] --debut AAAA-MM-JJ [--tous N]\n"
            "                             [--unite jour|semaine|mois|an] [--fin AAAA-MM-JJ | --nombre N]\n"
            "                             [--confirmer] [--json]\n"
            "        fendix-cli recurring list FICHIER [--json]\n"
            "        fendix-cli recurring remove|pause|resume COFFRE ID\n"
            "add crée une échéance (tous les mois par défaut) et affiche son identifiant ({\"id\"} avec --json) ;\n"
            "le 29, 30 ou 31 tombe le dernier jour d'un mois plus court. --confirmer : chaque occurrence attend\n"
            "d'être confirmée au lieu d'être passée d'elle-même. list donne les échéances et leur prochaine date ;\n"
            "une échéance reprise ne rattrape pas les jours de pause.\n"},
    Command{"post", postCommand, "passe les échéances dues dans le coffre",
            "Usage : fendix-cli post COFFRE [--jusqu-au AAAA-MM-JJ] [--json]\n"
            "Passe chaque occurrence automatique due jusqu'à cette date (aujourd'hui par défaut) et dit\n"
            "combien ({\"posted\": [ids]} avec --json). Une occurrence déjà passée, corrigée ou supprimée\n"
            "ne l'est jamais une seconde fois.\n"},
    Command{"check", checkCommand, "vérifie que chaque fichier du coffre se lit",
            "Usage : fendix-cli check COFFRE\n"
            "Vérifie que chaque fichier du coffre se lit et nomme ceux qui ne se lisent pas.\n"},
    Command{"statement", statementCommand, "lecture d'un relevé bancaire",
            "Usage : fendix-cli statement RELEVÉ [--json] [--compte N] [COLONNES]\n"
            "Lit un relevé bancaire et en montre les lignes.\n" FENDIX_STATEMENT_HELP FENDIX_COLUMNS_HELP},
    Command{"reconcile", reconcileCommand, "incohérences entre un relevé et le registre",
            "Usage : fendix-cli reconcile FICHIER RELEVÉ --from AAAA-MM-JJ --to AAAA-MM-JJ [COLONNES]\n"
            "                             [--json] [--apply] [--compte N]\n"
            "Incohérences entre le relevé et le registre sur la période ; --apply les enregistre\n"
            "dans le coffre FICHIER.\n" FENDIX_STATEMENT_HELP FENDIX_COLUMNS_HELP},
    Command{"serve", serveCommand, "l'app dans un navigateur (127.0.0.1)",
            "Usage : fendix-cli serve [--port N]\n"
            "Sert l'app à un navigateur sur 127.0.0.1 et affiche l'adresse à ouvrir (avec un jeton\n"
            "propre à ce lancement). Sans --port, un port libre.\n"},
};

}  // namespace

// The std::array converts to a span of const rows: nothing is copied, and the caller gets the size
// along with the data and cannot change a row.
std::span<const Command> commands() { return kCommands; }

// A linear search comparing whole names byte for byte: "import-json" is found, "import" or "Stats"
// is not. Sub-commands are not rows, so "recurring" is found while "pause" gives null;
// recurringCommand() handles its own second word.
const Command* findCommand(std::string_view name) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
  // Callers must test for null before using the row. &*it turns the iterator into a plain pointer,
  // since std::array's iterator need not be one in a given standard library.
  return it == kCommands.end() ? nullptr : &*it;
}

std::string overallUsage() {
  std::string text =
      "fendix-cli — le moteur de Fendix, sans fenêtre\n"
      "\n"
      "Usage : fendix-cli COMMANDE [ARGUMENTS]\n"
      "        fendix-cli COMMANDE --help     l'usage d'une commande\n"
      "        fendix-cli --version           la version de Fendix\n"
      "\n"
      "Commandes :\n";
  for (const Command& c : kCommands) {
    // Copied into a std::string because the + below joins strings, not string views.
    std::string name(c.name);
    // Pads the name to 14 columns so the summaries line up: "stats" has 5 letters and gets 9
    // spaces, "import-json" has 11 and gets 3. A name of 14 or more gets a single space; without
    // that case the unsigned subtraction could wrap to a huge count. size() counts bytes, which
    // matches columns because the names are plain ASCII.
    text += "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ') + std::string(c.summary) + "\n";
  }
  text +=
      "\n"
      "COFFRE est un dossier de coffre (il contient .fendix) ; il peut aussi tenir lieu de FICHIER.\n"
      "FICHIER est un export JSON de Fendix.\n";
  // The same macro as in the statement and reconcile rows, so the general help and those commands
  // describe the column options in the same words.
  text += FENDIX_COLUMNS_HELP;
  return text;
}

}  // namespace fendix::cli
