/*
 * Builds an index from normalised descriptions to the categories they were filed under, then looks
 * a new label up in it, by equality first and by containment second. Both sides go through
 * normalizeDescription, so they can be compared byte for byte. Ties go to what was met first, so
 * the order of the movements can change the answer.
 */
#include "core/categorize.h"

#include <unordered_map>

#include "core/unicode_text.h"

namespace fendix {
namespace {

// `entries` must not be empty; buildHistoryIndex ensures it by storing an entry with each key it
// adds.
const HistoryEntry& mostFrequent(const std::vector<HistoryEntry>& entries) {
  const HistoryEntry* best = &entries.front();
  for (const HistoryEntry& e : entries)
    if (e.count > best->count) best = &e;
  return *best;
}

Category uncategorized() { return {std::string(kNonCategorise), ""}; }

}  // namespace

std::string normalizeDescription(std::string_view text) {
  std::string reduced = stripAccents(toLowerFull(text));
  // Digits, punctuation and every other non a–z character separate words; runs of
  // separators become one space and the ends are trimmed.
  std::string out;
  out.reserve(reduced.size());
  // A separator is only noted, then written before the next letter, so none is left at either end:
  // "CB 12/03 SNCF 75" becomes "cb sncf".
  bool pendingSpace = false;
  for (char c : reduced) {
    if (c >= 'a' && c <= 'z') {
      if (pendingSpace && !out.empty()) out += ' ';
      pendingSpace = false;
      out += c;
    } else {
      pendingSpace = true;
    }
  }
  return out;
}

HistoryIndex buildHistoryIndex(const std::vector<Transaction>& visible) {
  HistoryIndex index;
  std::unordered_map<std::string, std::size_t> position;
  for (const Transaction& t : visible) {
    if (!t.isVisible() || t.panier.empty() || t.panier == kNonCategorise) continue;
    std::string key = normalizeDescription(t.description);
    if (key.empty()) continue;
    // try_emplace copies the key, which can then be moved into the index. The map holds positions
    // rather than pointers because the vector moves its elements as it grows.
    auto [it, added] = position.try_emplace(key, index.keys.size());
    if (added) index.keys.emplace_back(std::move(key), std::vector<HistoryEntry>{});
    auto& entries = index.keys[it->second].second;
    bool found = false;
    for (HistoryEntry& e : entries) {
      if (e.panier == t.panier && e.sousCategorie == t.sousCategorie) {
        ++e.count;
        found = true;
        break;
      }
    }
    if (!found) entries.push_back({t.panier, t.sousCategorie, 1});
  }
  return index;
}

Category categorize(std::string_view description, const HistoryIndex& index) {
  std::string text = normalizeDescription(description);
  if (text.empty()) return uncategorized();
  for (const auto& [key, entries] : index.keys) {
    if (key == text) {
      const HistoryEntry& e = mostFrequent(entries);
      return {e.panier, e.sousCategorie};
    }
  }
  const std::vector<HistoryEntry>* kept = nullptr;
  int keptTotal = 0;
  for (const auto& [key, entries] : index.keys) {
    // A short key such as "cb" would turn up inside many unrelated labels. The limit applies to
    // keys only, not to the searched text.
    if (key.size() < 4) continue;
    if (key.find(text) == std::string::npos && text.find(key) == std::string::npos) continue;
    int total = 0;
    for (const HistoryEntry& e : entries) total += e.count;
    // Keys compete on the sum of their entries: one filed 2 + 2 times beats one filed 3 times,
    // although its best single category has only 2.
    if (!kept || total > keptTotal) {
      kept = &entries;
      keptTotal = total;
    }
  }
  if (!kept) return uncategorized();
  const HistoryEntry& e = mostFrequent(*kept);
  return {e.panier, e.sousCategorie};
}

}  // namespace fendix
