/*
 * Works out which column of a CSV table plays which part. guessMapping normalizes the headers,
 * splits a few rows into a Sample, then settles the date, the amount and the label in that order,
 * because each later choice leaves out the columns already taken. Header names are tried first and
 * the shape of the sampled cells second. guessAccountAndState runs last, since it drops a column
 * that already has another part. The rest builds a mapping from known columns, checks that it is
 * complete and writes it as JSON.
 */
#include "statement/column_mapping.h"

#include <algorithm>
#include <span>

#include "core/unicode_text.h"
#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

using Keywords = std::span<const std::string_view>;

// Searched for inside normalized headers, so a keyword here must be lower case and without
// accents: "libelle" finds "Libellé", while "libellé" would find nothing.
constexpr std::string_view kDateWords[] = {"date", "date operation", "date valeur", "value date", "completed date",
                                           "date de fin"};
constexpr std::string_view kAmountWords[] = {"montant", "amount", "valeur"};
constexpr std::string_view kDebitWords[] = {"debit", "depense", "paid out", "money out"};
constexpr std::string_view kCreditWords[] = {"credit", "recette", "paid in", "money in"};
constexpr std::string_view kBalanceWords[] = {"solde", "balance"};
// Whole names (after normalizeHeader) of the account and state columns.
constexpr std::string_view kAccountNames[] = {"compte", "account", "numero de compte", "n° de compte", "no de compte",
                                              "n° compte", "account number", "account id", "iban", "rib"};
// Compared whole because "state" also lies inside "statement": a header such as "Statement date"
// must not become the state column.
constexpr std::string_view kStateNames[] = {"state", "etat", "statut", "status"};
constexpr std::string_view kLabelWords[] = {"libelle", "description", "nature", "label", "communication", "detail"};

constexpr std::size_t kSampleRows = 20;
// With 20 sampled rows a column needs 12 fitting cells; with 3 rows it needs 2.
constexpr double kMinShare = 0.6;

// The first header, left to right, containing one of the keywords.
std::optional<std::size_t> headerMatch(const std::vector<std::string>& normalized, Keywords words) {
  // Columns are the outer loop, so the leftmost matching column wins whatever the order of the
  // keywords.
  for (std::size_t i = 0; i < normalized.size(); ++i)
    for (std::string_view w : words)
      if (normalized[i].find(w) != std::string::npos) return i;
  return std::nullopt;
}

bool matches(const std::string& name, Keywords words) {
  for (std::string_view w : words)
    if (name.find(w) != std::string::npos) return true;
  return false;
}

std::optional<std::size_t> wholeName(const std::vector<std::string>& normalized, Keywords names) {
  for (std::size_t i = 0; i < normalized.size(); ++i)
    for (std::string_view n : names)
      if (normalized[i] == n) return i;
  return std::nullopt;
}

// The first rows, split once and then read by several shape tests. Cells without quotes point into
// the table's text, so a Sample must not outlive the ParsedCsv it was built from.
struct Sample {
  std::vector<CsvRow> rows;  // the first 20 data rows
  // Counted from the headers: cells beyond the last header are not looked at, and a short row
  // reads as "" in the columns it lacks.
  std::size_t columns;

  Sample(const ParsedCsv& csv, std::size_t sampleRows) : rows(std::min(csv.rowCount(), sampleRows)), columns(csv.headers.size()) {
    for (std::size_t r = 0; r < rows.size(); ++r) csv.readRow(r, rows[r]);
  }

  // Share of the sampled rows whose cell in `col` has the shape; 0 without rows.
  double share(std::size_t col, bool (*shape)(std::string_view)) const {
    // Without this, 0 / 0 would give NaN instead of a share.
    if (rows.empty()) return 0;
    std::size_t hits = 0;
    for (const CsvRow& row : rows) hits += shape(row[col]) ? 1 : 0;
    return static_cast<double>(hits) / static_cast<double>(rows.size());
  }

  bool holdsDates(std::size_t col) const { return share(col, isDateLike) >= kMinShare; }

  // The column other than `skip` with the largest share (the leftmost among equals),
  // kept when that share is at least 60 %; columns `excluded` says are not candidates.
  template <class Excluded>
  std::optional<std::size_t> bestByShape(bool (*shape)(std::string_view), std::optional<std::size_t> skip,
                                         Excluded excluded) const {
    std::optional<std::size_t> best;
    double bestShare = 0;
    for (std::size_t col = 0; col < columns; ++col) {
      // An unset `skip` equals no column number, so nothing is skipped then.
      if (col == skip || excluded(col)) continue;
      double s = share(col, shape);
      // Strictly greater, so of two columns at 0.9 the left one stays, and a share of 0 never
      // makes a candidate.
      if (s > bestShare) best = col, bestShare = s;
    }
    return bestShare >= kMinShare ? best : std::nullopt;
  }

  // Length in UTF-16 code units of the longest sampled cell of `col`.
  std::size_t longestCell(std::size_t col) const {
    std::size_t longest = 0;
    for (const CsvRow& row : rows) longest = std::max(longest, utf16Length(row[col]));
    return longest;
  }
};

json::Value column(const std::optional<std::size_t>& c) {
  return c ? json::Value(static_cast<double>(*c)) : json::Value(nullptr);
}

}  // namespace

// amountKind keeps its default, kSingle, and the debit and credit columns stay unset.
ColumnMapping ColumnMapping::single(std::size_t date, std::size_t description, std::size_t amount) {
  ColumnMapping m;
  m.date = date;
  m.description = description;
  m.col = amount;
  return m;
}

ColumnMapping ColumnMapping::debitCredit(std::size_t date, std::size_t description, std::size_t debit,
                                         std::size_t credit) {
  ColumnMapping m;
  m.date = date;
  m.description = description;
  m.amountKind = AmountKind::kDebitCredit;
  m.debit = debit;
  m.credit = credit;
  return m;
}

// Tests whether columns are set, not their numbers, so column 0 counts. Only the columns of the
// current kind matter: a kSingle mapping with debit and credit but no `col` is incomplete.
bool ColumnMapping::complete() const {
  if (!date || !description) return false;
  return amountKind == AmountKind::kSingle ? col.has_value() : debit && credit;
}

json::Value columnMappingToJson(const ColumnMapping& m) {
  json::Object amount;
  if (m.amountKind == ColumnMapping::AmountKind::kSingle)
    amount = {{"kind", "single"}, {"col", column(m.col)}};
  else
    amount = {{"kind", "debitCredit"}, {"debit", column(m.debit)}, {"credit", column(m.credit)}};
  return json::Object{{"date", column(m.date)}, {"description", column(m.description)}, {"amount", std::move(amount)}};
}

// Lower case comes first, then accents: "Débit" gives "débit", then "debit". Pure ASCII text has
// no accents, so it skips the second step.
std::string normalizeHeader(std::string_view header) {
  std::string lower = lowerCase(header);
  bool ascii = std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? lower : stripAccents(lower);
}

// With the headers "Date;Libellé;Débit;Crédit" the names alone give date 0, debit 2, credit 3 and
// description 1.
std::optional<ColumnMapping> guessMapping(const ParsedCsv& csv) {
  std::vector<std::string> names;
  names.reserve(csv.headers.size());
  for (const std::string& h : csv.headers) names.push_back(normalizeHeader(h));
  const Sample sample(csv, kSampleRows);

  auto date = headerMatch(names, kDateWords);
  if (!date) date = sample.bestByShape(isDateLike, std::nullopt, [](std::size_t) { return false; });
  if (!date) return std::nullopt;

  ColumnMapping m;
  m.date = date;
  auto debit = headerMatch(names, kDebitWords);
  auto credit = headerMatch(names, kCreditWords);
  // Both are needed: a table with only one of the two is searched for a single amount column
  // instead.
  if (debit && credit) {
    m.amountKind = ColumnMapping::AmountKind::kDebitCredit;
    m.debit = debit;
    m.credit = credit;
  } else {
    // A header may say amount and hold dates ("Date valeur" holds "valeur"): the
    // cells decide.
    auto isBalance = [&](std::size_t c) { return matches(names[c], kBalanceWords); };
    std::optional<std::size_t> amount;
    for (std::size_t c = 0; c < names.size() && !amount; ++c)
      if (c != date && matches(names[c], kAmountWords) && !sample.holdsDates(c)) amount = c;
    // Balance columns sit out this first search: if "Solde" fits in 100 % of the rows and another
    // column in 70 %, the other one is taken. The next search lets balances in when nothing
    // reached 60 %.
    if (!amount)
      amount = sample.bestByShape(isAmountLike, date, [&](std::size_t c) { return sample.holdsDates(c) || isBalance(c); });
    if (!amount) amount = sample.bestByShape(isAmountLike, date, [&](std::size_t c) { return sample.holdsDates(c); });
    if (!amount) return std::nullopt;
    m.col = amount;
  }

  // Amount columns that are unset equal no `c`, so one test serves both kinds.
  auto isAmountColumn = [&](std::size_t c) { return c == m.col || c == m.debit || c == m.credit; };
  auto label = headerMatch(names, kLabelWords);
  // Only the first header with a label word is considered; when it is already the date or an
  // amount, the choice goes to cell length, not to the next such header.
  if (!label || label == date || isAmountColumn(*label)) {
    // The longest cells, in a column of dates only when no other column is left.
    label.reset();
    std::size_t labelLength = 0;
    for (bool datesToo : {false, true}) {
      for (std::size_t c = 0; c < sample.columns; ++c) {
        if (c == date || isAmountColumn(c) || (!datesToo && sample.holdsDates(c))) continue;
        std::size_t length = sample.longestCell(c);
        // The first free column is taken even when its cells are empty, so a table without rows
        // still gets a label column; after that only a longer cell replaces it.
        if (!label || length > labelLength) label = c, labelLength = length;
      }
      if (label) break;
    }
  }
  if (!label) return std::nullopt;
  m.description = label;
  // Must follow the other choices, which it compares against.
  guessAccountAndState(csv, m);
  return m;
}

// Sets both fields anew from the names, replacing what `m` held. A name match on a column already
// used for the date, label or amount is dropped, and no later match is tried.
void guessAccountAndState(const ParsedCsv& csv, ColumnMapping& m) {
  std::vector<std::string> names;
  names.reserve(csv.headers.size());
  for (const std::string& h : csv.headers) names.push_back(normalizeHeader(h));
  auto taken = [&](std::optional<std::size_t> c) {
    return c && (c == m.date || c == m.description || c == m.col || c == m.debit || c == m.credit);
  };
  m.account = wholeName(names, kAccountNames);
  if (taken(m.account)) m.account.reset();
  m.state = wholeName(names, kStateNames);
  if (taken(m.state)) m.state.reset();
}

}  // namespace fendix
