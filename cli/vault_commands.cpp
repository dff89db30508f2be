#include "cli/vault_commands.h"

#include <charconv>
#include <filesystem>
#include <memory>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "cli/vault_session.h"
#include "cli/vault_source.h"
#include "core/money_format.h"
#include "core/new_movement.h"
#include "core/unicode_text.h"
#include "core/white_space.h"
#include "vault/imported_movements.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix::cli {
namespace {

// "-12.5", "-12,50" or "30": a signed amount in euros (newMovement refuses 0).
double amountOption(const std::string& text) {
  std::string s(trimWhiteSpace(text));
  for (char& c : s)
    if (c == ',') c = '.';
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    throw UsageError("Montant invalide : " + text + " (un nombre non nul, négatif pour une dépense).");
  return value;
}

std::string requiredOption(const Args& args, const std::string& name) {
  std::optional<std::string> value = args.option(name);
  if (!value || value->empty()) throw UsageError("Option manquante : --" + name + ".");
  return *value;
}

// The movement as quick entry makes it; the controller adds a new id and the time.
// A field quick entry would refuse is a bad argument of the command.
Transaction movementFrom(const Args& args) {
  NewTransaction fields{requiredOption(args, "date"), requiredOption(args, "description"),
                        amountOption(requiredOption(args, "montant")), requiredOption(args, "panier"),
                        args.option("sous-categorie").value_or("")};
  try {
    return newMovement(fields);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

std::string movementsWord(std::size_t n) { return std::to_string(n) + " mouvement" + (n > 1 ? "s" : ""); }

}  // namespace

int addCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({"date", "montant", "panier", "description", "sous-categorie"});
  std::string folder = args.required(0, "COFFRE");
  Transaction movement = movementFrom(args);
  requireVaultFolder(folder);

  VaultSession session(folder);
  session.ledger().add(std::move(movement));
  session.save();

  const Transaction& added = session.ledger().transactions().front();
  out << "Mouvement ajouté : " << added.id << " · " << added.cycle << " · " << formatMoney(added.montant) << " · "
      << movementsWord(session.ledger().transactions().size()) << " dans le coffre\n";
  return 0;
}

int importJsonCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({});
  std::string folder = args.required(0, "COFFRE");
  std::string text = decodeUtf8(readFileBytes(args.required(1, "FICHIER")));
  requireVaultFolder(folder);
  parseSnapshotJson(text);  // a file that cannot be imported fails before the vault is opened

  VaultSession session(folder);
  ImportedMovements settled = session.ledger().importJSON(text);
  session.save();
  out << "Registre importé dans le coffre : " << movementsWord(session.ledger().visibleTransactions().size());
  if (settled.duplicatesMerged) out << ", " << duplicatesMergedNote(settled.duplicatesMerged);
  out << "\n";
  return 0;
}

int checkCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({});
  std::string folder = args.required(0, "COFFRE");
  requireVaultFolder(folder);
  VaultFiles files = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(folder), "").readAll());

  // Every file on its own, so that each unreadable one is named.
  std::vector<std::string> problems;
  std::size_t cycleFiles = 0;
  for (const auto& [path, text] : files.entries()) {
    bool cycle = isCycleFilePath(path);
    if (path == kMarkerPath || (!cycle && text.empty()) || (path.rfind("cycles/", 0) == 0 && !cycle)) continue;
    try {
      if (cycle) {
        ++cycleFiles;
        if (!json::parse(text).isArray()) problems.push_back(path + " : pas une liste de mouvements");
      } else {
        json::parse(text);
      }
    } catch (const json::ParseError& e) {
      problems.push_back(path + " : " + e.what());
    }
  }
  if (!problems.empty()) {
    out << "Coffre illisible : " << folder << "\n";
    for (const std::string& p : problems) out << "  " << p << "\n";
    return 1;
  }

  StoreState state = decodeStore(files);
  std::size_t removed = 0, pending = pendingItems(state.reconcile).size();
  for (const Transaction& t : state.transactions)
    if (t.has(Transaction::kDeletedAt)) ++removed;
  out << "Coffre sain : " << folder << "\n"
      << "  " << cycleFiles << " fichier" << (cycleFiles > 1 ? "s" : "") << " de cycle, " << state.transactions.size()
      << " mouvement" << (state.transactions.size() > 1 ? "s" : "") << " (dont " << removed << " supprimé"
      << (removed > 1 ? "s" : "") << ")\n"
      << "  " << state.reconcile.size() << " constat" << (state.reconcile.size() > 1 ? "s" : "") << " (dont " << pending
      << " en attente)\n"
      << "  " << state.importedHashes.size() << " clé" << (state.importedHashes.size() > 1 ? "s" : "")
      << " de relevé importée" << (state.importedHashes.size() > 1 ? "s" : "") << "\n";
  return 0;
}

}  // namespace fendix::cli
