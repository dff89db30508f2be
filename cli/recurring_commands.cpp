/*
 * Manages the schedules of a ledger from the command line and turns due occurrences into
 * movements. recurringCommand() parses the words once and hands them to a helper chosen by the
 * first one, so for sub-commands the folder or file is positional 1 and an id positional 2.
 * Commands that change something follow one order: check the words, check the folder, open a
 * VaultSession, act on its ledger, save, then print; a failure up to and including save()
 * therefore prints no result. Listing just loads a snapshot.
 */
#include "cli/recurring_commands.h"

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "cli/vault_commands.h"
#include "cli/vault_session.h"
#include "cli/vault_source.h"
#include "core/cycles.h"
#include "core/money_format.h"
#include "core/schedule_rules.h"

namespace fendix::cli {
namespace {

// Hands the text back unchanged once it reads as a calendar date; `name` serves the message alone.
std::string dateOption(const std::string& name, const std::string& text) {
  if (!readCalendarDate(text)) throw UsageError("Date invalide pour --" + name + " : " + text + " (AAAA-MM-JJ).");
  return text;
}

int countOption(const std::string& name, const std::string& text) {
  std::size_t used = 0;
  int n = 0;
  try {
    // stoi() throws on text without a number or with one too large, which leaves n at 0 and so
    // fails the range test, even for empty text where `used` equals the size. It also stops
    // quietly at the first non-digit: "12x" gives 12 with `used` 2 against a size of 3, and is
    // refused.
    n = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || n < 1 || n > 10000)
    throw UsageError("Nombre invalide pour --" + name + " : " + text + " (un entier de 1 à 10000).");
  return n;
}

Schedule scheduleFrom(const Args& args) {
  Schedule s;
  std::string description = requiredOption(args, "description");
  s.set("description", json::Value(description));
  double montant = amountOption(requiredOption(args, "montant"));
  if (montant == 0) throw UsageError("Le montant d'une échéance ne peut pas être nul.");
  s.set("montant", montant);
  s.set("panier", json::Value(requiredOption(args, "panier")));
  s.set("sousCategorie", json::Value(args.option("sous-categorie").value_or("")));
  s.set("debut", json::Value(dateOption("debut", requiredOption(args, "debut"))));
  // The default goes through the same check as a typed value.
  s.set("tous", countOption("tous", args.option("tous").value_or("1")));
  std::string unite = args.option("unite").value_or(std::string(kUnitMonth));
  if (unite != kUnitDay && unite != kUnitWeek && unite != kUnitMonth && unite != kUnitYear)
    throw UsageError("Unité invalide : " + unite + " (jour, semaine, mois ou an).");
  s.set("unite", json::Value(unite));
  std::optional<std::string> fin = args.option("fin"), nombre = args.option("nombre");
  // A schedule ends by date or by count, or has no end set when both are absent.
  if (fin && nombre) throw UsageError("Donnez --fin ou --nombre, pas les deux.");
  if (fin) {
    s.set("fin", json::Value(dateOption("fin", *fin)));
    // Compares the strings: with year, month and day in that order and zero-padded, text order is
    // date order. "debut" must be set before this line. An end equal to the start passes.
    if (s.fin < s.debut) throw UsageError("La date de fin précède la première échéance.");
  }
  if (nombre) s.set("nombre", countOption("nombre", *nombre));
  s.set("confirmer", args.flag("confirmer"));
  s.set("pause", false);
  return s;
}

json::Value orNull(const std::string& text) { return text.empty() ? json::Value() : json::Value(text); }

int addSchedule(const Args& args, std::ostream& out) {
  args.allowOnly({"description", "montant", "panier", "sous-categorie", "debut", "tous", "unite", "fin", "nombre",
                  "confirmer", "json"});
  std::string folder = args.required(1, "COFFRE");
  // Read before the vault is opened, so a bad option is reported without touching it.
  Schedule fields = scheduleFrom(args);
  requireVaultFolder(folder);
  VaultSession session(folder);
  std::string id = session.ledger().addSchedule(std::move(fields));
  session.save();
  if (args.flag("json"))
    out << json::write(json::Object{{"id", id}}) << "\n";
  else
    out << id << "\n";
  return 0;
}

int listSchedules(const Args& args, std::ostream& out) {
  args.allowOnly({"json"});
  LedgerSnapshot ledger = loadLedger(args.required(1, "FICHIER"));
  LedgerOccurrences known = ledgerOccurrences(ledger.transactions);
  json::Array list;
  std::size_t shown = 0;
  for (const Schedule& s : ledger.recurring) {
    // Entries without an id cannot be named in remove or pause, and deleted ones stay in the list
    // marked as such; neither is shown.
    if (s.id.empty() || s.deleted()) continue;
    std::optional<std::string> next = nextOccurrence(s, known);
    if (args.flag("json")) {
      list.emplace_back(json::Object{{"id", s.id},
                                     {"description", s.description},
                                     {"montant", s.montant},
                                     {"panier", s.panier},
                                     {"sousCategorie", s.sousCategorie},
                                     {"debut", orNull(s.debut)},
                                     {"tous", s.tous},
                                     {"unite", s.unite},
                                     {"fin", orNull(s.fin)},
                                     {"nombre", s.nombre ? json::Value(*s.nombre) : json::Value()},
                                     {"confirmer", s.confirmer},
                                     {"pause", s.pause},
                                     {"prochaine", next ? json::Value(*next) : json::Value()}});
      continue;
    }
    ++shown;
    // A pause hides the next date, and no next date without a pause reads as ended.
    out << s.id << "  " << s.description << "  " << formatMoney(s.montant) << "  " << rhythmInWords(s) << "  "
        << (s.pause ? "en pause" : next ? "prochaine le " + *next : "terminée") << "  " << s.panier << "\n";
  }
  if (args.flag("json"))
    out << json::write(json::Value(std::move(list))) << "\n";
  else if (shown == 0)
    out << "Aucune échéance.\n";
  return 0;
}

int changeSchedule(const Args& args, std::ostream& out, const std::string& verb) {
  args.allowOnly({});
  std::string folder = args.required(1, "COFFRE");
  std::string id = args.required(2, "ID");
  requireVaultFolder(folder);
  VaultSession session(folder);
  LedgerController& ledger = session.ledger();
  // Turns the ledger's refusal into a UsageError and leaves before save(). Opening and saving stay
  // outside, so their errors keep their own type.
  try {
    if (verb == "remove")
      ledger.removeSchedule(id);
    else
      ledger.pauseSchedule(id, verb == "pause", todayDate());
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  session.save();
  out << (verb == "remove" ? "Échéance supprimée : " : verb == "pause" ? "Échéance en pause : " : "Échéance reprise : ")
      << id << "\n";
  return 0;
}

}  // namespace

int recurringCommand(const std::vector<std::string>& words, std::ostream& out) {
  // "confirmer" is declared for all sub-commands because the verb is not known yet; each helper's
  // allowOnly() then refuses what its verb does not take, so "remove --json" parses but fails.
  Args args(words, {"json", "confirmer"});
  std::string verb = args.required(0, "add, list, remove, pause ou resume");
  if (verb == "add") return addSchedule(args, out);
  if (verb == "list") return listSchedules(args, out);
  if (verb == "remove" || verb == "pause" || verb == "resume") return changeSchedule(args, out, verb);
  throw UsageError("Sous-commande inconnue : " + verb + " (add, list, remove, pause ou resume).");
}

int postCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json"});
  args.allowOnly({"jusqu-au", "json"});
  std::string folder = args.required(0, "COFFRE");
  std::string upTo = args.option("jusqu-au") ? dateOption("jusqu-au", *args.option("jusqu-au")) : todayDate();
  requireVaultFolder(folder);
  VaultSession session(folder);
  std::vector<std::string> posted = session.ledger().postDueOccurrences(upTo);
  // Comes before any output, so the count or ids shown are saved ones.
  session.save();
  if (args.flag("json")) {
    json::Array ids(posted.begin(), posted.end());
    out << json::write(json::Object{{"posted", json::Value(std::move(ids))}}) << "\n";
  } else {
    out << (posted.empty() ? "Aucune échéance à passer."
                           : std::to_string(posted.size()) + (posted.size() > 1 ? " échéances passées" : " échéance passée"))
        << "\n";
  }
  return 0;
}

}  // namespace fendix::cli
