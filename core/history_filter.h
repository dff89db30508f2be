#pragma once
// Finding movements in the history: a typed query matched against the description, the
// sub-category and the basket (case and accents ignored) or against the amount as the
// history writes it, and a basket and a cycle picked from lists. One definition serves
// the screens and fendix-cli.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/transaction.h"

namespace fendix {

struct HistoryFilter {
  std::string text = "";    // as typed; blank finds every movement
  std::string panier = "";  // a basket name, exact; empty for every basket
  std::string cycle = "";   // a cycle label, exact; empty for every cycle

  bool operator==(const HistoryFilter&) const = default;
};

// Lower case (full Unicode) without accents: how texts and queries are compared.
std::string foldForSearch(std::string_view text);

// A typed query, read once per keystroke. Every word of it must be found in the folded
// texts; a query that is an amount as quick entry reads it ("86.4", "86,40", "-86,4") or
// as the history writes it ("-1 234,50 €") also finds the movements of that amount, of
// either sign unless it carries one.
struct SearchQuery {
  enum class Sign { Any, Negative, Positive };

  explicit SearchQuery(std::string_view text);
  bool blank() const { return words.empty(); }

  std::vector<std::string> words;  // folded
  std::string cents;               // the amount's cents ("1250"), empty when the query is no amount
  Sign sign = Sign::Any;
};

// What a query is matched against, prepared once per ledger because folding texts is
// the slow part: per movement, its texts in lower case without accents, and its amount
// as the history writes it. Indices are those of the list it was made from.
class SearchTexts {
 public:
  explicit SearchTexts(const std::vector<Transaction>& list);

  std::size_t size() const { return entries_.size(); }
  // Per index, whether the query finds the movement. The texts lie end to end, so each
  // word is looked for once through all of them rather than once per movement.
  std::vector<char> find(const SearchQuery& query) const;

 private:
  struct Entry {
    std::size_t begin;
    std::size_t end;    // a line feed follows: no word holds one, so none matches across texts
    bool negative;      // the written amount starts with a minus sign
    std::string cents;  // of the written amount, no sign or separators: "123450" for -1 234,50 €
  };
  std::string arena_;
  std::vector<Entry> entries_;
};

struct FilteredHistory {
  std::vector<std::size_t> indices;  // in the order given
  double sum = 0;                    // of their amounts
};

// The visible movements of `list` among `order` (indices into `list`, as historyOrder
// gives them) that the filter finds, kept in that order, and the sum of their amounts.
// `texts` is only read when the filter has text; it was made from `list`.
FilteredHistory filterHistory(const std::vector<Transaction>& list, const SearchTexts* texts,
                              const std::vector<std::size_t>& order, const HistoryFilter& filter);

// Whether the filter's text needs SearchTexts.
bool needsSearchTexts(const HistoryFilter& filter);

// The line under the filters: "3 mouvements · -37,50 €", "1 mouvement · 0,00 €".
std::string filteredSummary(std::size_t count, double sum);

// What the basket and cycle lists offer: the six baskets, then any other basket name the
// movements carry (in order of appearance); the cycles newest first.
struct HistoryChoices {
  std::vector<std::string> paniers;
  std::vector<std::string> cycles;
};
// Deleted movements add no choice.
HistoryChoices historyChoices(const std::vector<Transaction>& visible);

}  // namespace fendix
