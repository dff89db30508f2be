/*
 * Changes or checks a vault folder from the command line: adding and editing movements, setting
 * budget targets, importing a JSON ledger, and verifying the files. The changing commands share
 * one path: validate the arguments, open a VaultSession, change its ledger, save, then report from
 * the ledger. Bad input is thus refused before a session exists, and a save that throws leaves no
 * success message. Checking opens no session; it reads the files directly and returns 1 when it
 * finds problems.
 */
#include "cli/vault_commands.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "cli/vault_file_walk.h"
#include "cli/vault_session.h"
#include "cli/vault_source.h"
#include "core/budget_targets.h"
#include "core/income_shares.h"
#include "core/ledger_snapshot.h"
#include "core/money_format.h"
#include "core/new_movement.h"
#include "core/typed_amount.h"
#include "core/unicode_text.h"
#include "vault/imported_movements.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix::cli {

// A signed amount in euros as quick entry reads it: "-12,50", "-12.5", "30", "1 250"
// (newMovement refuses 0).
double amountOption(const std::string& text) {
  std::optional<TypedAmount> amount = readAmount(text);
  if (!amount)
    throw UsageError(std::string(kInvalidAmount) + " : " + text + " (par exemple -12,50 pour une dépense).");
  return amount->euros();
}

std::string requiredOption(const Args& args, const std::string& name) {
  std::optional<std::string> value = args.option(name);
  // An empty value counts as missing here, whereas editFrom takes its options as given, even
  // empty.
  if (!value || value->empty()) throw UsageError("Option manquante : --" + name + ".");
  return *value;
}

namespace {

// The movement as quick entry makes it; the controller adds a new id and the time.
// A field quick entry would refuse is a bad argument of the command.
Transaction movementFrom(const Args& args) {
  NewTransaction fields{requiredOption(args, "date"), requiredOption(args, "description"),
                        amountOption(requiredOption(args, "montant")), requiredOption(args, "panier"),
                        args.option("sous-categorie").value_or("")};
  try {
    return newMovement(fields);
  } catch (const std::invalid_argument& e) {
    // Only invalid_argument is turned into a usage error; other exceptions keep their type.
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
  // The test is on what was given, not on whether it differs from the stored movement. Without it,
  // a bare edit would open and save the vault for nothing.
  if (!edit.date && !edit.description && !edit.montant && !edit.panier && !edit.sousCategorie)
    throw UsageError("Rien à modifier : donnez au moins une option (--date, --montant, --panier, --sous-categorie, --description).");
  return edit;
}

// A target share: a percent from 0 to 100, to one decimal place.
double targetOption(const Args& args, const std::string& name, std::string_view panier) {
  std::string text = requiredOption(args, name);
  std::optional<double> value = readTargetPercent(text);
  if (!value)
    throw UsageError("Objectif invalide pour " + std::string(panier) + " : " + text +
                     " (un nombre de 0 à 100, avec au plus une décimale).");
  return *value;
}

// The line naming why a cycle file cannot be read: the reader's message, led by the path.
std::string cycleFileProblem(const CycleFileRead& file) {
  try {
    // decodeError must be set, since rethrowing a null exception pointer is undefined;
    // checkCommand tests it first.
    std::rethrow_exception(file.decodeError);
  } catch (const std::exception& e) {
    std::string message = e.what();
    // A message already led by the path is kept, so the path is not printed twice: for "a.json",
    // "bad" becomes "a.json : bad", and "a.json : bad" stays as it is.
    return message.starts_with(file.path + " : ") ? message : file.path + " : " + message;
  }
}

// French keeps the singular for zero: 0 and 1 give "mouvement", 2 gives "mouvements".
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

  // Relies on add placing the new movement first in the list; if that order changed, this would
  // report another movement.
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

  // Read back by id after the update, so the line shows the stored cycle and amount, including the
  // fields the options left alone.
  const Transaction& edited = session.ledger().movement(id);
  out << "Mouvement modifié : " << edited.id << " · " << edited.cycle << " · " << formatMoney(edited.montant) << " · "
      << edited.description << "\n";
  return 0;
}

int ciblesCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({"besoin", "envie", "developpement", "epargne"});
  std::string folder = args.required(0, "COFFRE");
  requireVaultFolder(folder);
  BudgetPercents percents{};
  std::string summary;
  for (std::size_t i = 0; i < percents.size(); ++i) {
    // Option names and baskets are paired by index, so both lists must keep the same order. The
    // names must also appear in allowOnly above, or a required option would be refused.
    percents[i] = targetOption(args, std::string(budgetTargetKeys()[i]), budgetBaskets()[i]);
    summary += (summary.empty() ? "" : " · ") + std::string(budgetBaskets()[i]) + " " + percentNumber(percents[i]) + " %";
  }
  // Each share has passed its own check by now; this one looks at the four together, which no
  // single option can show.
  if (std::string problem = budgetPercentsProblem(percents); !problem.empty()) throw UsageError(problem + ".");

  VaultSession session(folder);
  // Members of the targets other than the four baskets stay as they are.
  session.ledger().setCibles(ciblesWithPercents(session.ledger().config(), percents));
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
    // The parsed result is dropped: importJSON receives the text itself and does the real import.
    parseSnapshotJson(text);  // a file that cannot be imported fails before the vault is opened
  } catch (const std::exception& e) {
    throw std::runtime_error(importFailureText(file, e));
  }

  VaultSession session(folder);
  ImportedMovements settled = session.ledger().importJSON(text);
  session.save();
  // Counts the visible movements after the import, so it can differ from the number of records in
  // the file.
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
    // The marker and empty texts are not parsed, so neither is reported as invalid JSON.
    if (path == kMarkerPath || text.empty()) continue;
    try {
      json::Value value = json::parse(text);
      // Valid JSON is not enough for this file: an object would parse, yet the schedules must form
      // an array.
      if (path == kRecurringPath && !value.isArray()) problems.push_back(path + " : pas une liste d'échéances");
    } catch (const json::ParseError& e) {
      problems.push_back(path + " : " + e.what());
    }
  }
  for (const std::string& path : vault.notFiles) problems.push_back(path + " : un dossier à la place du fichier du cycle");
  // The cycle files are counted as they are read: a large vault's records are never all held.
  std::size_t cycleFiles = 0, movements = 0, removed = 0;
  forEachCycleFile(folder, vault.cyclePaths, [&](CycleFileRead& file) {
    // Counted before the error test, so an unreadable file is included. The return below leaves
    // just this call of the callback, and its records are not added.
    ++cycleFiles;
    if (file.decodeError) {
      problems.push_back(cycleFileProblem(file));
      return;
    }
    movements += file.records.size();
    for (const Transaction& t : file.records)
      if (t.has(Transaction::kDeletedAt)) ++removed;
  });
  // Problems are gathered from all the files before any is printed, so one run names them all.
  // This return also keeps decodeStore from running on files that failed to parse.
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
  // The test is on the file, not on the number of schedules: an empty list still prints a line
  // with 0, while a vault without the file prints none.
  if (vault.fixedFiles.find(kRecurringPath)) {
    std::size_t schedules = state.recurring.size(), gone = 0;
    // As with movements, deleted schedules stay in the total and are counted again on their own.
    for (const Schedule& s : state.recurring) gone += s.deleted() ? 1 : 0;
    out << "  " << schedules << " échéance" << (schedules > 1 ? "s" : "") << " (dont " << gone << " supprimée"
        << (gone > 1 ? "s" : "") << ")\n";
  }
  return 0;
}

}  // namespace fendix::cli
