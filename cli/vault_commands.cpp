#include "cli/vault_commands.h"

#include <charconv>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "cli/vault_file_walk.h"
#include "cli/vault_session.h"
#include "cli/vault_source.h"
#include "core/ledger_snapshot.h"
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

// The options of `edit` that were given; at least one.
MovementEdit editFrom(const Args& args) {
  MovementEdit edit;
  edit.date = args.option("date");
  edit.description = args.option("description");
  if (std::optional<std::string> montant = args.option("montant")) edit.montant = amountOption(*montant);
  edit.panier = args.option("panier");
  edit.sousCategorie = args.option("sous-categorie");
  if (!edit.date && !edit.description && !edit.montant && !edit.panier && !edit.sousCategorie)
    throw UsageError("Rien à modifier : donnez au moins une option (--date, --montant, --panier, --sous-categorie, --description).");
  return edit;
}

// A target share: a whole percent from 0 to 100.
double targetOption(const Args& args, const std::string& name, std::string_view panier) {
  std::string text(trimWhiteSpace(requiredOption(args, name)));
  int value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 100)
    throw UsageError("Objectif invalide pour " + std::string(panier) + " : " + text +
                     " (un nombre entier de 0 à 100).");
  return value;
}

// The line naming why a cycle file cannot be read: the reader's message, led by the path.
std::string cycleFileProblem(const CycleFileRead& file) {
  try {
    std::rethrow_exception(file.decodeError);
  } catch (const std::exception& e) {
    std::string message = e.what();
    return message.starts_with(file.path + " : ") ? message : file.path + " : " + message;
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

int editCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({"date", "montant", "panier", "description", "sous-categorie"});
  std::string folder = args.required(0, "COFFRE");
  std::string id = args.required(1, "ID");
  requireVaultFolder(folder);
  MovementEdit edit = editFrom(args);

  VaultSession session(folder);
  session.ledger().update(id, std::move(edit));
  session.save();

  const Transaction& edited = session.ledger().movement(id);
  out << "Mouvement modifié : " << edited.id << " · " << edited.cycle << " · " << formatMoney(edited.montant) << " · "
      << edited.description << "\n";
  return 0;
}

int ciblesCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  const std::pair<const char*, std::string_view> options[] = {
      {"besoin", kBesoin}, {"envie", kEnvie}, {"developpement", kDeveloppement}, {"epargne", kEpargne}};
  args.allowOnly({"besoin", "envie", "developpement", "epargne"});
  std::string folder = args.required(0, "COFFRE");
  requireVaultFolder(folder);
  std::vector<std::pair<std::string_view, double>> shares;
  double total = 0;
  for (auto [option, panier] : options) {
    shares.emplace_back(panier, targetOption(args, option, panier));
    total += shares.back().second;
  }
  if (total != 100)
    throw UsageError("Les objectifs totalisent " + json::numberText(total) + " % : il faut 100 %.");

  VaultSession session(folder);
  // Members of the targets other than the four baskets stay as they are.
  const json::Value* current = session.ledger().config().value.find("cibles");
  json::Value cibles = current && current->isObject() ? *current : json::Value(json::Object{});
  std::string summary;
  for (auto [panier, share] : shares) {
    cibles.set(panier, share);
    summary += (summary.empty() ? "" : " · ") + std::string(panier) + " " + json::numberText(share) + " %";
  }
  session.ledger().setCibles(std::move(cibles.asObject()));
  session.save();
  out << "Objectifs modifiés : " << summary << "\n";
  return 0;
}

int importJsonCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({});
  std::string folder = args.required(0, "COFFRE");
  std::string file = args.required(1, "FICHIER");
  std::string text = decodeUtf8(readFileBytes(file));
  requireVaultFolder(folder);
  try {
    parseSnapshotJson(text);  // a file that cannot be imported fails before the vault is opened
  } catch (const std::exception& e) {
    throw std::runtime_error(importFailureText(file, e));
  }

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
  VaultOutline vault = readVaultOutline(folder);

  // Every file on its own, so that each unreadable one is named.
  std::vector<std::string> problems;
  for (const auto& [path, text] : vault.fixedFiles.entries()) {
    if (path == kMarkerPath || text.empty()) continue;
    try {
      json::parse(text);
    } catch (const json::ParseError& e) {
      problems.push_back(path + " : " + e.what());
    }
  }
  // The cycle files are counted as they are read: a large vault's records are never all held.
  std::size_t cycleFiles = 0, movements = 0, removed = 0;
  forEachCycleFile(folder, vault.cyclePaths, [&](CycleFileRead& file) {
    ++cycleFiles;
    if (file.decodeError) {
      problems.push_back(cycleFileProblem(file));
      return;
    }
    movements += file.records.size();
    for (const Transaction& t : file.records)
      if (t.has(Transaction::kDeletedAt)) ++removed;
  });
  if (!problems.empty()) {
    out << "Coffre illisible : " << folder << "\n";
    for (const std::string& p : problems) out << "  " << p << "\n";
    return 1;
  }

  StoreState state = decodeStore(vault.fixedFiles);
  std::size_t pending = pendingItems(state.reconcile).size();
  out << "Coffre sain : " << folder << "\n"
      << "  " << cycleFiles << " fichier" << (cycleFiles > 1 ? "s" : "") << " de cycle, " << movements
      << " mouvement" << (movements > 1 ? "s" : "") << " (dont " << removed << " supprimé"
      << (removed > 1 ? "s" : "") << ")\n"
      << "  " << state.reconcile.size() << " constat" << (state.reconcile.size() > 1 ? "s" : "") << " (dont " << pending
      << " en attente)\n"
      << "  " << state.importedHashes.size() << " clé" << (state.importedHashes.size() > 1 ? "s" : "")
      << " de relevé importée" << (state.importedHashes.size() > 1 ? "s" : "") << "\n";
  return 0;
}

}  // namespace fendix::cli
