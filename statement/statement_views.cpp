/*
 * Converts between the reader's types and the JSON that the screen exchanges. Column choices
 * travel both ways: a guess becomes choices, choices become JSON, and what comes back is parsed
 * leniently and turned into a mapping only if complete. The other functions go one way, building
 * labels, counts, colors and formatted amounts from readings, accounts and findings. No state is
 * kept between calls, so each view depends on its arguments alone.
 */
#include "statement/statement_views.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/categorize.h"
#include "core/money_format.h"

namespace fendix {
namespace {

constexpr std::string_view kPositive = "--color-positive";

// Inverse of choice: any negative number is unset, while 0 is the first column.
std::optional<std::size_t> column(int n) {
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

int choice(const std::optional<std::size_t>& col) { return col ? static_cast<int>(*col) : -1; }

// Written as !(x >= 0) so that NaN is refused along with negatives. The upper bound keeps the cast
// within int, and a fraction is cut, 2.7 giving 2.
int intMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m || !m->isNumber() || !(m->asNumber() >= 0) || m->asNumber() > 1e9) return -1;
  return static_cast<int>(m->asNumber());
}

constexpr std::size_t kPreviewLines = 5;

// French keeps the singular for zero: 0 and 1 give "0 opération" and "1 opération", 2 gives "2
// opérations".
std::string plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n > 1 ? "s" : "");
}

// An account type as OFX writes it, in the words of the screen; others as written.
std::string accountTypeName(std::string_view type) {
  // Matched exactly, case included. An unlisted code is shown as it stands, and an empty one stays
  // empty, which accountsView uses to leave the type out.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"CHECKING", "compte courant"}, {"SAVINGS", "épargne"},         {"CREDITCARD", "carte"},
      {"MONEYMRKT", "monétaire"},     {"CREDITLINE", "crédit"},       {"CACC", "compte courant"},
      {"SVGS", "épargne"},            {"CARD", "carte"},              {"Bank", "compte courant"},
      {"CCard", "carte"}};
  for (auto [code, name] : kNames)
    if (type == code) return std::string(name);
  return std::string(type);
}

// Zero takes the positive color.
std::string_view amountColor(double x) { return x >= 0 ? kPositive : "--color-ink"; }

json::Value badge(std::string_view text, std::string_view color, int mixPct) {
  return json::Object{{"text", text}, {"color", color}, {"mix", mixPct}};
}

// A missing line still yields the same four members, so the card can be drawn without a special
// case.
json::Value statementSide(const std::optional<StatementLine>& line) {
  if (!line) return json::Object{{"label", "—"}, {"amount", ""}, {"amountColor", "--color-ink"}, {"date", ""}};
  return json::Object{{"label", line->libelle},
                      {"amount", formatMoney(line->montant)},
                      {"amountColor", amountColor(line->montant)},
                      {"date", line->date}};
}

// Null stands for a movement that findingsView did not find among the visible ones.
json::Value transactionSide(const Transaction* t) {
  if (!t) return nullptr;
  return json::Object{{"description", t->description},
                      {"amount", formatMoney(t->montant)},
                      {"amountColor", amountColor(t->montant)},
                      {"date", t->date},
                      {"panier", t->panier}};
}

// Where "Créer" files the line unless the user changes it: the history's suggestion.
json::Value filingOf(const std::optional<StatementLine>& line, const std::vector<Transaction>& visible) {
  if (!line) return nullptr;
  // Indexes the whole visible history for a single line. That is affordable because findingsView
  // builds only one card per call.
  Category c = categorize(line->libelle, buildHistoryIndex(visible));
  return json::Object{{"panier", c.panier}, {"sousCategorie", c.sousCategorie}};
}

// Each type adds its own members after id and type; a type not listed here gets just those two.
// The movement may be null and the item may have no line, so each branch has a fallback for the
// side it shows.
json::Value currentCard(const ReconcileItem& item, const Transaction* tx, const std::vector<Transaction>& visible) {
  json::Object card{{"id", item.id}, {"type", item.type}};
  if (item.type == kMissingApp) {
    card.emplace_back("badge", badge("🟠 Dans le relevé, absente de l'app", "--color-warning", 15));
    card.emplace_back("line", statementSide(item.statement));
    card.emplace_back("filing", filingOf(item.statement, visible));
  } else if (item.type == kMissingBank) {
    card.emplace_back("badge", badge("🔵 Dans l'app, absente du relevé", kPositive, 15));
    card.emplace_back("transaction", transactionSide(tx));
  } else if (item.type == kAmountDiff) {
    card.emplace_back("badge", badge("🟡 Montant différent", "--color-warning", 20));
    card.emplace_back("app", json::Object{{"amount", tx ? formatMoney(tx->montant) : "—"},
                                          {"text", tx ? tx->description : ""},
                                          {"date", tx ? tx->date : ""}});
    card.emplace_back("bank", json::Object{{"amount", item.statement ? formatMoney(item.statement->montant) : "—"},
                                           {"text", item.statement ? item.statement->libelle : ""},
                                           {"date", item.statement ? item.statement->date : ""}});
  }
  return json::Value(std::move(card));
}

}  // namespace

// Fills only the columns of the guessed amount form; those of the other form stay at −1.
ColumnChoices choicesFromGuess(const std::optional<ColumnMapping>& guess) {
  ColumnChoices c;
  if (!guess) return c;
  c.date = choice(guess->date);
  c.label = choice(guess->description);
  if (guess->amountKind == ColumnMapping::AmountKind::kDebitCredit) {
    c.debitCredit = true;
    c.debit = choice(guess->debit);
    c.credit = choice(guess->credit);
  } else {
    c.amount = choice(guess->col);
  }
  return c;
}

// Copies only the columns of the form in use. With the "single" form, amount 2 and a leftover
// debit 3, the debit is dropped, so two choices that read alike give equal mappings;
// StatementSession::readsAsGuessed depends on this.
std::optional<ColumnMapping> mappingFromChoices(const ColumnChoices& c) {
  ColumnMapping m;
  m.date = column(c.date);
  m.description = column(c.label);
  m.amountKind = c.debitCredit ? ColumnMapping::AmountKind::kDebitCredit : ColumnMapping::AmountKind::kSingle;
  if (c.debitCredit) {
    m.debit = column(c.debit);
    m.credit = column(c.credit);
  } else {
    m.col = column(c.amount);
  }
  if (!m.complete()) return std::nullopt;
  return m;
}

// Writes the columns of both forms whichever is in use, so that choicesFromJson gets the same
// choices back. Unset columns go out as −1, which intMember reads as unset again.
json::Value choicesToJson(const ColumnChoices& c) {
  return json::Object{{"date", c.date},     {"label", c.label},   {"form", c.debitCredit ? "debitCredit" : "single"},
                      {"amount", c.amount}, {"debit", c.debit},   {"credit", c.credit},
                      {"account", c.account}};
}

ColumnChoices choicesFromJson(const json::Value& v) {
  ColumnChoices c;
  c.date = intMember(v, "date");
  c.label = intMember(v, "label");
  const json::Value* form = v.find("form");
  // Any value other than this exact text means the "single" form.
  c.debitCredit = form && form->isString() && form->asString() == "debitCredit";
  c.amount = intMember(v, "amount");
  c.debit = intMember(v, "debit");
  c.credit = intMember(v, "credit");
  const json::Value* account = v.find("account");
  if (account && account->isString()) c.account = account->asString();
  return c;
}

// Reasons are gathered first so that the brackets appear only when there is one. Two reasons
// counted 1 and 2 give " (a : 1, b : 2)", and each note then follows after " · ". The leading
// space lets the result be appended directly to a summary.
std::string readingDetails(const StatementReadResult& read) {
  std::string text, reasons;
  for (const IgnoredReason& r : read.reasons)
    reasons += (reasons.empty() ? "" : ", ") + r.reason + " : " + std::to_string(r.count);
  if (!reasons.empty()) text += " (" + reasons + ")";
  for (const std::string& note : read.notes) text += " · " + note;
  return text;
}

// The participle agrees apart from the noun: 1 line gives "1 opération lue", 12 give "12
// opérations lues". The ignored count is left out when it is zero.
std::string statementSummary(std::string_view formatTitle, const StatementReadResult& read) {
  std::size_t lines = read.rows.size();
  std::string text = "Relevé " + std::string(formatTitle) + " · " + plural(lines, "opération") + " lue" +
                     (lines > 1 ? "s" : "");
  if (read.ignored > 0) text += " · " + plural(read.ignored, "ignorée");
  return text + readingDetails(read);
}

// Keeps the order of the accounts, since an account without an id is named by its position: the
// second becomes "Compte 2".
json::Value accountsView(const std::vector<StatementAccount>& accounts) {
  json::Array out;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const StatementAccount& a = accounts[i];
    DateRange period = statementRange(a.read);
    std::string label = a.id.empty() ? "Compte " + std::to_string(i + 1) : "Compte " + a.id;
    std::string type = accountTypeName(a.type);
    if (!type.empty()) label += " · " + type;
    // An empty start means no known period, as for an account with neither a stated period nor
    // lines, and that part of the label is skipped.
    if (!period.from.empty()) label += " · du " + period.from + " au " + period.to;
    label += " · " + plural(a.read.rows.size(), "opération");
    // The type goes out as the file writes it; only the label carries the translated words.
    out.emplace_back(json::Object{{"id", a.id},
                                  {"type", a.type},
                                  {"label", std::move(label)},
                                  {"lines", static_cast<double>(a.read.rows.size())},
                                  {"from", period.from},
                                  {"to", period.to}});
  }
  return out;
}

json::Value previewView(const StatementReadResult& read) {
  json::Array out;
  for (std::size_t i = 0; i < read.rows.size() && i < kPreviewLines; ++i)
    out.emplace_back(json::Object{{"date", read.rows.date(i)},
                                  {"label", read.rows.libelle(i)},
                                  {"amount", formatMoney(read.rows.montant(i))},
                                  {"amountColor", amountColor(read.rows.montant(i))}});
  return out;
}

// Going on needs both a complete mapping and at least one line, so a correctly mapped but empty
// account still blocks the button.
json::Value statementReadView(std::size_t columns, const StatementReadResult& read, bool mapped) {
  std::size_t lines = read.rows.size();
  return json::Object{{"columns", static_cast<double>(columns)},
                      {"lines", static_cast<double>(lines)},
                      {"ignored", static_cast<double>(read.ignored)},
                      {"next", "Suivant · " + std::to_string(lines) + " opération" + (lines == 1 ? "" : "s")},
                      {"canContinue", mapped && lines > 0}};
}

json::Value findingsView(const std::vector<ReconcileItem>& pending, const std::vector<Transaction>& visible) {
  // Keys and pointers refer into visible, which must stay unchanged while the map is in use;
  // nothing in the result points back to it.
  std::unordered_map<std::string_view, const Transaction*> byId;
  byId.reserve(visible.size());
  // Transactions without an id are skipped, otherwise they could be found under whatever their id
  // field holds.
  for (const Transaction& t : visible)
    if (t.has(Transaction::kId)) byId.emplace(t.id, &t);  // the first of an id, as a lookup by id finds
  auto visibleTx = [&](const std::optional<std::string>& id) -> const Transaction* {
    if (!id) return nullptr;
    auto it = byId.find(*id);
    return it == byId.end() ? nullptr : it->second;
  };

  json::Array candidates;
  // Candidates keep the order of the pending list. One whose movement is no longer visible is left
  // out here but still counts in the total.
  for (const ReconcileItem& item : pending) {
    if (item.type != kMissingBank) continue;
    const Transaction* t = visibleTx(item.txId);
    if (!t) continue;
    candidates.emplace_back(json::Object{
        {"id", item.id}, {"description", t->description}, {"amount", formatMoney(t->montant)}, {"date", t->date}});
  }
  std::size_t count = pending.size();
  // Only the front of the list becomes a card, so the caller's order decides which finding is
  // treated next. An empty list gives null.
  json::Value current = pending.empty() ? json::Value() : currentCard(pending.front(), visibleTx(pending.front().txId), visible);
  return json::Object{{"count", static_cast<double>(count)},
                      {"countWords", std::string("incohérence") + (count > 1 ? "s" : "") + " à traiter"},
                      {"current", std::move(current)},
                      {"candidates", std::move(candidates)}};
}

}  // namespace fendix
