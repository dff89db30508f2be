/*
 * Prepares movements for searching, matches a typed query against them and keeps those that also
 * pass the basket and cycle filters. SearchTexts folds the texts into one string and reduces each
 * amount to its digits; SearchQuery treats the typed text the same way, so that find only compares
 * bytes. filterHistory joins the two by index into the list, so SearchTexts has to be built again
 * whenever that list changes. Words and amount are alternatives: either one finds a movement.
 */
#include "core/history_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "core/cycles.h"
#include "core/money_format.h"
#include "core/typed_amount.h"
#include "core/unicode_text.h"
#include "core/white_space.h"

namespace fendix {
namespace {

// The digits of a written amount with leading zeros dropped ("0" for none): "-1 234,50 €"
// gives "123450", "0,05 €" gives "5".
std::string centDigits(std::string_view written) {
  std::string digits;
  for (char c : written)
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  // Dropping leading zeros empties "0,00 €"; the "0" put back equals what SearchQuery writes for
  // zero cents.
  if (digits.empty() && written.find('0') != std::string_view::npos) digits = "0";
  return digits;
}

// The query as an amount: what quick entry reads, and the history's own writing ("-1 234,50 €").
std::optional<TypedAmount> queryAmount(std::string_view text) {
  text = trimWhiteSpace(text);
  if (text.ends_with("€")) text.remove_suffix(std::string_view("€").size());
  return readAmount(text);
}

}  // namespace

std::string foldForSearch(std::string_view text) { return foldCaseAndAccents(text); }

SearchQuery::SearchQuery(std::string_view text) {
  std::string folded = foldForSearch(text);
  std::string_view rest = folded;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size();) {
    // The end of the text counts as one more space, so the last word is stored by the same branch.
    std::size_t space = i < rest.size() ? whiteSpaceAt(rest, i) : 1;
    if (space == 0) {
      ++i;
      continue;
    }
    if (i > start) words.emplace_back(rest.substr(start, i - start));
    i += space;
    start = i;
  }
  if (std::optional<TypedAmount> amount = queryAmount(text)) {
    cents = std::to_string(amount->cents);
    sign = amount->sign == TypedAmount::Sign::Minus  ? Sign::Negative
           : amount->sign == TypedAmount::Sign::Plus ? Sign::Positive
                                                     : Sign::Any;
  }
}

SearchTexts::SearchTexts(const std::vector<Transaction>& list) {
  // Folding seldom lengthens a text: one allocation, not a copy at each doubling.
  std::size_t bytes = 0;
  for (const Transaction& t : list) bytes += t.description.size() + t.sousCategorie.size() + t.panier.size() + 3;
  arena_.reserve(bytes);
  entries_.reserve(list.size());
  std::string written;
  for (const Transaction& t : list) {
    Entry e;
    // Offsets, not pointers: they stay right if folding outgrows the reserve and the arena moves.
    e.begin = arena_.size();
    appendFoldedCaseAndAccents(arena_, t.description);
    arena_ += '\n';
    appendFoldedCaseAndAccents(arena_, t.sousCategorie);
    arena_ += '\n';
    appendFoldedCaseAndAccents(arena_, t.panier);
    e.end = arena_.size();
    arena_ += '\n';
    written.clear();
    appendMoney(written, t.montant);
    e.negative = written.starts_with("-");
    e.cents = centDigits(written);
    entries_.push_back(std::move(e));
  }
}

std::vector<char> SearchTexts::find(const SearchQuery& query) const {
  // wordsFound[i] counts the query's words found so far in movement i, in query order.
  std::vector<std::uint32_t> wordsFound(entries_.size(), 0);
  std::uint32_t k = 0;
  for (const std::string& word : query.words) {
    std::size_t entry = 0;
    for (const char* at = arena_.data(); entry < entries_.size();) {
      const char* end = arena_.data() + arena_.size();
      at = static_cast<const char*>(memmem(at, static_cast<std::size_t>(end - at), word.data(), word.size()));
      if (!at) break;
      auto pos = static_cast<std::size_t>(at - arena_.data());
      while (entries_[entry].end <= pos) ++entry;
      // Only a movement that had all k earlier words moves on, so one that missed a word stays
      // behind for good, and the count reaches the number of words only when all of them are
      // there.
      if (wordsFound[entry] == k) ++wordsFound[entry];
      // One hit per movement is enough. The search resumes on the line feed after it, so the next
      // hit lies in a later movement and `entry` only moves forward.
      at = arena_.data() + entries_[entry].end;
    }
    ++k;
  }
  std::vector<char> found(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    bool amount = !query.cents.empty() && e.cents == query.cents &&
                  (query.sign == SearchQuery::Sign::Any || (query.sign == SearchQuery::Sign::Negative) == e.negative);
    // A query without words leaves k at 0, which every count equals: all movements are found.
    found[i] = amount || wordsFound[i] == k;
  }
  return found;
}

bool needsSearchTexts(const HistoryFilter& filter) { return !isBlank(filter.text); }

FilteredHistory filterHistory(const std::vector<Transaction>& list, const SearchTexts* texts,
                              const std::vector<std::size_t>& order, const HistoryFilter& filter) {
  SearchQuery query(filter.text);
  std::vector<char> found;
  // With text but no `texts`, `found` stays empty and the bounds test below drops every movement.
  if (!query.blank() && texts) found = texts->find(query);
  FilteredHistory out;
  out.indices.reserve(order.size());
  // Compensated: a long list of cents adds up without drifting.
  double compensation = 0;
  for (std::size_t i : order) {
    // The flags first: they are small and close together, the records are neither.
    if (!query.blank() && !(i < found.size() && found[i])) continue;
    const Transaction& t = list[i];
    if (!t.isVisible()) continue;
    if (!filter.panier.empty() && t.panier != filter.panier) continue;
    if (!filter.cycle.empty() && t.cycle != filter.cycle) continue;
    out.indices.push_back(i);
    double next = out.sum + t.montant;
    // The larger operand comes first so that what `next` lost in rounding is recovered: 1e16 + 1
    // rounds to 1e16, and (1e16 - 1e16) + 1 keeps the 1. Compiler options that reorder
    // floating-point sums would cancel this.
    compensation += std::fabs(out.sum) >= std::fabs(t.montant) ? (out.sum - next) + t.montant
                                                                : (t.montant - next) + out.sum;
    out.sum = next;
  }
  out.sum += compensation;
  return out;
}

std::string filteredSummary(std::size_t count, double sum) {
  // Plural from two on, as the dashboard counts.
  return std::to_string(count) + (count > 1 ? " mouvements · " : " mouvement · ") + formatMoney(sum);
}

HistoryChoices historyChoices(const std::vector<Transaction>& visible) {
  HistoryChoices c;
  // Its views come from baskets() and the movements, not from c.paniers, whose strings may move as
  // it grows.
  std::unordered_set<std::string_view> seen;
  for (std::string_view b : baskets()) {
    c.paniers.emplace_back(b);
    seen.insert(b);
  }
  for (const Transaction& t : visible)
    if (t.isVisible() && !t.panier.empty() && seen.insert(t.panier).second) c.paniers.push_back(t.panier);
  c.cycles = listCycles(visible);
  return c;
}

}  // namespace fendix
