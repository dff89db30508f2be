/*
 * Compacts the list in one pass, reading ahead of the write position, while a map from id to final
 * slot sends duplicates back to the record kept.
 */
#include "vault/imported_movements.h"

#include <unordered_map>

#include "vault/merge.h"

namespace fendix {

ImportedMovements settleImportedMovements(std::vector<Transaction>& list, const IdMaker& makeId) {
  ImportedMovements tally;
  std::unordered_map<std::string, std::size_t> placeOf;  // id → position in the folded list
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Transaction& t = list[i];
    if (!t.isForeign()) {
      if (!t.has(Transaction::kId)) {
        t.setId(makeId());
        ++tally.newIds;
      }
      // Stores `kept`, not `i`, since the record moves there below: ids a, b, a end as two records
      // in slots 0 and 1.
      auto [at, first] = placeOf.try_emplace(t.id, kept);
      if (!first) {
        if (effectiveTime(t) > effectiveTime(list[at->second])) list[at->second] = std::move(t);
        ++tally.duplicatesMerged;
        continue;
      }
    }
    // Without the test, a record could be moved onto itself.
    if (kept != i) list[kept] = std::move(t);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  return tally;
}

std::string duplicatesMergedNote(std::size_t n) {
  if (n == 0) return {};
  return std::to_string(n) + (n > 1 ? " mouvements en double fusionnés" : " mouvement en double fusionné");
}

}  // namespace fendix
