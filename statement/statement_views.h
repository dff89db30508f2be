#pragma once
// What the statement control screen shows, computed here so the page formats nothing:
// the column choices and counters of a file read, and the findings step.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/transaction.h"
#include "statement/column_mapping.h"
#include "statement/csv_table.h"
#include "statement/read_statement.h"
#include "statement/reconcile_item.h"

namespace fendix {

// The column choices as the screen keeps them: column numbers, −1 for unset, and the
// amount form "single" or "debitCredit".
struct ColumnChoices {
  int date = -1;
  int label = -1;
  bool debitCredit = false;
  int amount = -1;
  int debit = -1;
  int credit = -1;
  std::string account{};  // the id of the account to read; "" for the first
  friend bool operator==(const ColumnChoices&, const ColumnChoices&) = default;
};

// The choices a freshly read file starts with: the guessed columns, or every column
// unset with the "single" form when nothing is guessed.
ColumnChoices choicesFromGuess(const std::optional<ColumnMapping>& guess);
// The mapping the choices make, or none while a column the form needs is unset.
std::optional<ColumnMapping> mappingFromChoices(const ColumnChoices& choices);
json::Value choicesToJson(const ColumnChoices& choices);
// Missing or wrong-typed members read as unset (and the "single" form, the first account).
ColumnChoices choicesFromJson(const json::Value& v);

// The counters under the file and the primary button:
// { columns, lines, ignored, next: "Suivant · 30 opérations", canContinue }
json::Value statementReadView(std::size_t columns, const StatementReadResult& read, bool mapped);

// The counts of a reading in words: "Relevé QIF · 12 opérations lues · 2 ignorées
// (solde d'ouverture : 1) · dates lues jour/mois"; the reasons count the ignored lines
// that have one.
std::string statementSummary(std::string_view formatTitle, const StatementReadResult& read);
// Its last part: the reasons in brackets and the notes, or "".
std::string readingDetails(const StatementReadResult& read);

// The accounts of a file as the screen offers them: [{id, type, label, lines, from, to}],
// the period being the one the file states, else the lines' first and last dates.
json::Value accountsView(const std::vector<StatementAccount>& accounts);
// The first five lines as the comparison will take them: [{date, label, amount, amountColor}].
json::Value previewView(const StatementReadResult& read);

// The findings step: the pending count and its words, the current (first pending)
// finding as its card shows it, and the "missing-bank" findings a "missing-app" one
// may be linked to (those whose movement is still visible). A "missing-app" card
// carries the basket and sub-category "Créer" would file its line under
// (filing: {panier, sousCategorie}); an "amount-diff" card the dates of both sides.
// { count, countWords, current: null | {id, type, badge, …}, candidates: [{id, description, amount, date}] }
json::Value findingsView(const std::vector<ReconcileItem>& pending, const std::vector<Transaction>& visible);

}  // namespace fendix
