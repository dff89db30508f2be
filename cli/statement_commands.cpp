/*
 * Reads a bank statement into rows and either prints it or compares it with a ledger over a date
 * range. Both commands go through readStatementFile, which settles the column mapping of a CSV and
 * the account to use, and leaves a ReadFile that the output code only reads. Reconciling works on
 * a loaded ledger without storing the findings or, with --apply, goes through a vault session that
 * saves them before they are shown. A CSV whose columns stay unknown can still be printed, but
 * stops reconciliation.
 */
#include "cli/statement_commands.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "cli/output_sink.h"
#include "cli/vault_session.h"
#include "cli/vault_source.h"
#include "core/money_format.h"
#include "statement/read_statement.h"
#include "statement/statement_file.h"
#include "statement/reconcile.h"
#include "statement/statement_views.h"
#include "vault/clock.h"

namespace fendix::cli {
namespace {

// Both commands allow these options, and other formats refuse them. A name added here must also be
// read in mappingFromOptions, or giving it alone would end in the error for an incomplete mapping.
const std::vector<std::string> kMappingOptions = {"date", "label", "amount", "debit", "credit"};
const char* kNoMapping = "Colonnes non reconnues : préciser --date, --label et --amount (ou --debit et --credit).";

// read() indexes without a check, so accounts needs at least one entry and chosen must be below
// its size. The mapping can be empty even for a CSV: test it before dereferencing.
struct ReadFile {
  StatementFormat format = StatementFormat::kCsv;
  ParsedCsv csv;  // CSV only
  std::optional<ColumnMapping> mapping;
  std::vector<StatementAccount> accounts;
  std::size_t chosen = 0;  // the account read; the others are only named
  const StatementReadResult& read() const { return accounts[chosen].read; }
};

// Column number of a mapping option, checked against the header.
std::optional<std::size_t> columnOption(const Args& args, const std::string& name, std::size_t columns) {
  std::optional<std::string> value = args.option(name);
  if (!value) return std::nullopt;
  std::size_t column = 0;
  // At most nine digits are accepted, so the value stays below 1,000,000,000 and cannot overflow.
  // "12" gives 1, then 1 * 10 + 2 = 12, which is valid only if the file has at least 13 columns.
  bool digits = !value->empty() && value->size() < 10;
  for (char c : *value) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) column = column * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!digits || column >= columns)
    throw UsageError("Colonne invalide pour --" + name + " : " + *value + " (le fichier a " +
                     std::to_string(columns) + " colonne" + (columns > 1 ? "s" : "") +
                     ", numérotées à partir de 0).");
  return column;
}

// The mapping the options give, or none when they give none.
std::optional<ColumnMapping> mappingFromOptions(const Args& args, std::size_t columns) {
  // One column option is enough to turn guessing off, since the caller guesses only on nullopt. A
  // partial set is therefore an error, not something a guess completes.
  bool any = false;
  for (const std::string& name : kMappingOptions) any = any || args.option(name).has_value();
  if (!any) return std::nullopt;
  ColumnMapping m;
  m.date = columnOption(args, "date", columns);
  m.description = columnOption(args, "label", columns);
  m.col = columnOption(args, "amount", columns);
  m.debit = columnOption(args, "debit", columns);
  m.credit = columnOption(args, "credit", columns);
  if (m.debit || m.credit) m.amountKind = ColumnMapping::AmountKind::kDebitCredit;
  // The amount is either one column or a debit and credit pair. --amount 2 passes, and so does
  // --debit 2 --credit 3; --debit 2 alone fails, as does --amount 2 --debit 3. For a mapping built
  // here, this is what lets printStatement dereference the columns that amountKind selects.
  bool oneAmountForm = m.col ? !m.debit && !m.credit : m.debit && m.credit;
  if (!m.date || !m.description || !oneAmountForm)
    throw UsageError("Donner --date, --label et --amount (ou --debit et --credit).");
  return m;
}

// An account without an id goes by its place counted from 1, the number --compte accepts: index 0
// gives "n° 1".
std::string accountName(const StatementAccount& a, std::size_t i) {
  return a.id.empty() ? "n° " + std::to_string(i + 1) : a.id;
}

// The account --compte names, by its place in the file (from 1) or its number; the
// first without the option.
std::size_t chosenAccount(const Args& args, const std::vector<StatementAccount>& accounts) {
  std::optional<std::string> wanted = args.option("compte");
  if (!wanted) return 0;
  // The first match in file order wins, by id or by place: an account at place 1 whose id is "2"
  // is taken before the one at place 2.
  for (std::size_t i = 0; i < accounts.size(); ++i)
    if (accounts[i].id == *wanted || std::to_string(i + 1) == *wanted) return i;
  std::string known;
  for (std::size_t i = 0; i < accounts.size(); ++i)
    known += (i ? ", " : "") + std::to_string(i + 1) + " = " + accountName(accounts[i], i);
  throw UsageError("Compte introuvable : " + *wanted + " (comptes du fichier : " + known + ").");
}

// Reads the file as the statement control does: for a CSV its table, the mapping (given
// or guessed, never the one the app remembers) and the lines; for the other formats the
// lines they give. Of a file holding several accounts, the one --compte names is read.
ReadFile readStatementFile(const std::string& path, const Args& args) {
  StatementFile file = openStatementFileInPlace(readFileBytes(path));
  ReadFile f;
  f.format = file.format;
  if (!file.csv) {
    for (const std::string& name : kMappingOptions)
      if (args.option(name))
        throw UsageError("Les options de colonnes ne valent que pour un relevé CSV (ce fichier est au format " +
                         std::string(formatTitle(file.format)) + ").");
    f.accounts = std::move(file.accounts);
  } else {
    f.csv = std::move(*file.csv);
    f.mapping = mappingFromOptions(args, f.csv.headers.size());
    if (!f.mapping) f.mapping = guessMapping(f.csv);
    if (f.mapping) {
      // This has to sit between settling the mapping and reading the rows: no result is taken from
      // the call, so what it finds can reach readStatementAccounts only through its arguments.
      // Mappings given by options pass through it too.
      guessAccountAndState(f.csv, *f.mapping);
      f.accounts = readStatementAccounts(f.csv, *f.mapping);
    } else {
      // One empty account keeps read() valid when no mapping was found: the output then shows zero
      // rows instead of indexing an empty list.
      f.accounts.emplace_back();
    }
  }
  f.chosen = chosenAccount(args, f.accounts);
  return f;
}

// Which account was read and which were left out, for a file of several.
void printAccounts(std::ostream& out, const ReadFile& f) {
  if (f.accounts.size() < 2) return;
  out << "Compte lu : " << accountName(f.accounts[f.chosen], f.chosen) << " · non lus :";
  for (std::size_t i = 0; i < f.accounts.size(); ++i) {
    if (i == f.chosen) continue;
    const StatementAccount& a = f.accounts[i];
    out << " " << i + 1 << " = " << accountName(a, i) << " (" << (a.type.empty() ? "" : a.type + ", ")
        << f.accounts[i].read.rows.size() << " opération" << (f.accounts[i].read.rows.size() > 1 ? "s" : "") << ")";
  }
  out << " — choisir avec --compte N\n";
}



// The number shown counts from 0, as the column options do, so "Date (0)" can be given back as
// --date 0.
std::string columnName(const ReadFile& f, std::size_t c) {
  return f.csv.headers[c] + " (" + std::to_string(c) + ")";
}

void printLines(std::ostream& out, const ReadFile& f) {
  // Leaves before statementRange is asked for the period of no rows; writeStatementJson guards the
  // same call and writes null.
  if (f.read().rows.empty()) return;
  DateRange range = statementRange(f.read());
  out << "Période : du " << range.from << " au " << range.to << "\n";
  for (const StatementLine& line : f.read().rows)
    out << "  " << line.date << "  " << formatMoney(line.montant) << "  " << line.libelle << "\n";
}

void printStatement(std::ostream& out, const ReadFile& f) {
  printAccounts(out, f);
  if (f.format != StatementFormat::kCsv) {
    out << "Relevé " << formatTitle(f.format) << " · Lues : " << f.read().rows.size() << " · Ignorées : " << f.read().ignored
        << readingDetails(f.read()) << "\n";
    printLines(out, f);
    return;
  }
  out << "Colonnes : " << f.csv.headers.size() << " · Lues : " << f.read().rows.size()
      << " · Ignorées : " << f.read().ignored << readingDetails(f.read()) << "\n";
  // Unknown columns are not a failure here: the counts and the hint are printed and the command
  // still returns 0, while reconcileCommand throws with the same text.
  if (!f.mapping) {
    out << kNoMapping << "\n";
    return;
  }
  const ColumnMapping& m = *f.mapping;
  out << "Date : " << columnName(f, *m.date) << " · Libellé : " << columnName(f, *m.description);
  if (m.amountKind == ColumnMapping::AmountKind::kSingle)
    out << " · Montant : " << columnName(f, *m.col) << "\n";
  else
    out << " · Débit : " << columnName(f, *m.debit) << " · Crédit : " << columnName(f, *m.credit) << "\n";
  printLines(out, f);
}

// The same text json::write gives for {format, headers, mapping, lines, ignored, range,
// accounts, account}, written line by line: a statement of millions of lines never exists
// as a document.
void writeStatementJson(const ReadFile& f, TextSink& sink) {
  std::string& out = sink.buffer;
  out += "{\n  \"format\": ";
  json::appendQuoted(out, formatName(f.format));
  out += ",\n  \"headers\": ";
  json::writeTo(out, json::Array(f.csv.headers.begin(), f.csv.headers.end()), 1);
  out += ",\n  \"mapping\": ";
  json::writeTo(out, f.mapping ? columnMappingToJson(*f.mapping) : json::Value(nullptr), 1);
  out += ",\n  \"lines\": ";
  const StatementLines& rows = f.read().rows;
  // An empty list is complete at once as "[]", and the closing bracket further down is skipped.
  // Otherwise each row after the first brings its own leading comma, so none trails the last row.
  out += rows.empty() ? "[]" : "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += i ? ",\n    {\n      \"date\": " : "    {\n      \"date\": ";
    json::appendQuoted(out, rows.date(i));
    out += ",\n      \"montant\": ";
    json::appendNumber(out, rows.montant(i));
    out += ",\n      \"libelle\": ";
    json::appendQuoted(out, rows.libelle(i));
    out += ",\n      \"hash\": ";
    json::appendQuoted(out, rows.hash(i));
    out += "\n    }";
    // Called between complete rows, so the buffer need not grow with the number of rows.
    sink.mayFlush();
  }
  if (!rows.empty()) out += "\n  ]";
  out += ",\n  \"ignored\": ";
  json::appendNumber(out, static_cast<double>(f.read().ignored));
  out += ",\n  \"range\": ";
  if (rows.empty()) {
    out += "null";
  } else {
    DateRange r = statementRange(f.read());
    json::writeTo(out, json::Object{{"from", r.from}, {"to", r.to}}, 1);
  }
  json::Array accounts;
  for (const auto& account : f.accounts)
    accounts.emplace_back(json::Object{{"id", account.id},
                                       {"type", account.type},
                                       {"lines", static_cast<double>(account.read.rows.size())}});
  out += ",\n  \"accounts\": ";
  json::writeTo(out, accounts, 1);
  out += ",\n  \"account\": ";
  // This is the id, empty for an unnamed account, and not the place number that --compte also
  // takes.
  json::appendQuoted(out, f.accounts[f.chosen].id);
  out += "\n}\n";
  sink.finish();
}

void printFindings(std::ostream& out, const std::vector<ReconcileItem>& findings,
                   const std::vector<Transaction>& visible) {
  if (findings.empty()) {
    out << "Mois contrôlé ✓ — aucune incohérence.\n";
    return;
  }
  out << findings.size() << " incohérence" << (findings.size() > 1 ? "s" : "") << " à traiter\n";
  // Keys are views of the ids in visible and values point into it, so that vector must not change
  // while the map is used. If an id occurs twice, the first movement is kept.
  std::unordered_map<std::string_view, const Transaction*> byId;
  for (const Transaction& t : visible) byId.try_emplace(t.id, &t);
  auto transaction = [&](const ReconcileItem& i) -> const Transaction* {
    // A finding without an id, or whose movement is not in visible, gives nullptr; the branches
    // that call on the movement print a substitute.
    auto it = i.txId ? byId.find(*i.txId) : byId.end();
    return it == byId.end() ? nullptr : it->second;
  };
  for (const ReconcileItem& i : findings) {
    const Transaction* t = transaction(i);
    // The first two branches dereference the statement line, so findings of those types must carry
    // one. Every other type falls into the last branch, which uses the ledger side alone.
    if (i.type == kAmountDiff) {
      out << "🟡 Montant différent · " << i.statement->date << " · " << i.statement->libelle << " : banque "
          << formatMoney(i.statement->montant) << " · app " << (t ? formatMoney(t->montant) : "—");
      if (t) out << " (" << t->description << ", " << t->date << ")";
      out << "\n";
    } else if (i.type == kMissingApp) {
      out << "🟠 Dans le relevé, absente de l'app · " << i.statement->date << " · " << i.statement->libelle << " · "
          << formatMoney(i.statement->montant) << "\n";
    } else {
      out << "🔵 Dans l'app, absente du relevé · ";
      if (t)
        out << t->date << " · " << t->description << " · " << formatMoney(t->montant) << "\n";
      else
        out << "Transaction introuvable.\n";
    }
  }
}

}  // namespace

int statementCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json"});
  std::vector<std::string> known = kMappingOptions;
  known.insert(known.end(), {"json", "compte"});
  args.allowOnly(known);
  ReadFile f = readStatementFile(args.required(0, "FICHIER"), args);
  if (args.flag("json")) {
    TextSink sink = sinkTo(out);
    writeStatementJson(f, sink);
  } else {
    printStatement(out, f);
  }
  return 0;
}

int reconcileCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json", "apply"});
  std::vector<std::string> known = kMappingOptions;
  known.insert(known.end(), {"json", "from", "to", "apply", "compte"});
  args.allowOnly(known);
  const std::string& ledgerPath = args.required(0, "REGISTRE");
  const std::string& statementPath = args.required(1, "RELEVÉ");
  std::optional<std::string> from = args.option("from"), to = args.option("to");
  if (!from || from->empty()) throw UsageError("Option manquante : --from DATE.");
  if (!to || to->empty()) throw UsageError("Option manquante : --to DATE.");
  // The dates are compared as text, which gives calendar order for year-first dates of fixed
  // width: "2024-09-30" comes before "2024-10-01". Equal dates pass, for a range of one day.
  if (*from > *to) throw UsageError("Plage de dates invalide : --from est après --to.");
  bool apply = args.flag("apply");
  // Checked before the statement is read, so a wrong folder fails early and no session is opened.
  if (apply) requireVaultFolder(ledgerPath);

  ReadFile f = readStatementFile(statementPath, args);
  if (f.format == StatementFormat::kCsv && !f.mapping) throw std::runtime_error(kNoMapping);
  DateRange range{*from, *to};
  std::vector<Transaction> visible;
  std::vector<ReconcileItem> findings;
  if (apply) {
    // As the app does it: the findings join the vault's, and those already answered
    // stay answered.
    VaultSession session(ledgerPath);
    session.ledger().startReconcile(f.read().rows, range);
    // The save comes before the lists are read back, so a save that throws reports no findings.
    // Both lists are kept in the outer vectors because the session ends with this block.
    session.save();
    visible = session.ledger().visibleTransactions();
    findings = session.ledger().pendingReconcile();
  } else {
    visible = visibleTransactions(loadLedger(ledgerPath).transactions);
    // This comparison receives no stored findings, so answers already given in a vault have no
    // effect on it.
    findings = reconcileStatement(f.read().rows, visible, range, isoNow());
  }
  if (args.flag("json")) {
    out << json::write(reconcileItemsToJson(findings)) << "\n";
  } else {
    printAccounts(out, f);
    printFindings(out, findings, visible);
  }
  // Left out with --json, where the output must remain a single JSON document.
  if (apply && !args.flag("json")) out << "Constats enregistrés dans le coffre.\n";
  return 0;
}

}  // namespace fendix::cli
