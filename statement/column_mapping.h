#pragma once
// Which columns of a statement hold the date, the label and the amount.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json_value.h"
#include "statement/csv_table.h"

namespace fendix {

// Column numbers count from 0 in header order; an unset column is std::nullopt.
struct ColumnMapping {
  enum class AmountKind { kSingle, kDebitCredit };

  std::optional<std::size_t> date;
  std::optional<std::size_t> description;
  AmountKind amountKind = AmountKind::kSingle;
  std::optional<std::size_t> col;     // kSingle: signed amounts
  std::optional<std::size_t> debit;   // kDebitCredit: money out
  std::optional<std::size_t> credit;  // kDebitCredit: money in
  // Found from the header names only, never chosen on screen:
  std::optional<std::size_t> account;  // the account number of a file holding several accounts
  std::optional<std::size_t> state;    // the operation's state: pending and cancelled ones are skipped

  static ColumnMapping single(std::size_t date, std::size_t description, std::size_t amount);
  static ColumnMapping debitCredit(std::size_t date, std::size_t description, std::size_t debit, std::size_t credit);

  // Date and label set, and the amount column(s) of its kind.
  bool complete() const;
  friend bool operator==(const ColumnMapping&, const ColumnMapping&) = default;
};

// {date, description, amount: {kind: "single", col} or {kind: "debitCredit", debit, credit}};
// unset columns are null.
json::Value columnMappingToJson(const ColumnMapping& m);

// Lower case, accents removed (NFD without U+0300..U+036F); spaces and punctuation stay.
std::string normalizeHeader(std::string_view header);

// The date, label and amount columns found from the header names and, failing those,
// from the shape of the first 20 rows; none when no date or amount column stands out
// or no column is left for the label. A column whose cells are dates is never the amount,
// and a running balance ("Solde", "Balance") is the amount only when nothing else can
// be. The account and state columns come from their names.
std::optional<ColumnMapping> guessMapping(const ParsedCsv& csv);

// The account and state columns of the table, by their names (see ColumnMapping).
void guessAccountAndState(const ParsedCsv& csv, ColumnMapping& mapping);

}  // namespace fendix
