/*
 * Steps are pushed and popped at the back of a deque and dropped from its front, while
 * restoreRecords writes one step's earlier records over the present ones.
 */
#include "vault/undo_history.h"

#include <algorithm>

#include "vault/clock.h"
#include "vault/merge.h"

namespace fendix {

void UndoHistory::push(UndoStep step) {
  // The label is copied here, before the step is moved from.
  lastChange_ = ChangeNote{lastChange_.seq + 1, step.label};
  steps_.push_back(std::move(step));
  if (steps_.size() > kKept) steps_.pop_front();
}

std::optional<UndoStep> UndoHistory::pop() {
  if (steps_.empty()) return std::nullopt;
  UndoStep step = std::move(steps_.back());
  steps_.pop_back();
  lastUndo_ = ChangeNote{lastUndo_.seq + 1, step.label};
  return step;
}

void restoreRecords(std::vector<Transaction>& list, std::vector<Transaction*> current, const UndoStep& step,
                    const std::string& now) {
  std::string_view latest;
  // latest only views text it does not own, so the stamp is built before any record is
  // overwritten.
  for (const Transaction* t : current) latest = std::max(latest, effectiveTime(*t));
  std::string stamp = stampAfter(now, latest);

  if (step.before.empty()) {
    for (Transaction* t : current) markDeleted(*t, stamp);
    return;
  }
  // Kept apart until the loop ends: inserting into list earlier could invalidate the pointers in
  // current.
  std::vector<Transaction> missing;
  for (std::size_t i = 0; i < step.before.size(); ++i) {
    Transaction earlier = step.before[i];
    earlier.setUpdatedAt(stamp);
    // With three earlier records and two current ones, the third goes to missing.
    if (i < current.size())
      *current[i] = std::move(earlier);
    else
      missing.push_back(std::move(earlier));
  }
  // Records gone meanwhile come back first in the list, as a new movement does.
  list.insert(list.begin(), std::make_move_iterator(missing.begin()), std::make_move_iterator(missing.end()));
}

}  // namespace fendix
