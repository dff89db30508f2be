#pragma once
// What the movements of an imported JSON file become before they replace the ledger's.
// The merge with a vault keeps one record per id, so a movement without an id of its own,
// or sharing one, would vanish at the next synchronisation without a word.

#include <cstddef>
#include <string>
#include <vector>

#include "core/transaction.h"
#include "vault/clock.h"

namespace fendix {

struct ImportedMovements {
  std::size_t newIds = 0;            // movements that had no text id
  std::size_t duplicatesMerged = 0;  // movements folded into another of the same id
};

// Gives a new id to each movement whose id is missing or not a text, then folds the
// movements sharing an id into one by the merge's rule: the first keeps its place and
// takes the record of the strictly latest effective time. Elements that are no object
// are not movements: they are kept as they came.
ImportedMovements settleImportedMovements(std::vector<Transaction>& list, const IdMaker& makeId);

// "1 mouvement en double fusionné", "2 mouvements en double fusionnés"; empty for 0.
std::string duplicatesMergedNote(std::size_t n);

}  // namespace fendix
