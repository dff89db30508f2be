#pragma once
// The user's last changes to the ledger in this window, to take back one at a time. An
// undo writes the earlier version of the records (or of the targets) under a new stamp,
// so that it wins the merge on every device as any newer change does.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/transaction.h"

namespace fendix {

inline constexpr std::string_view kMovementAdded = "Mouvement ajouté";
inline constexpr std::string_view kMovementEdited = "Mouvement modifié";
inline constexpr std::string_view kMovementRemoved = "Mouvement supprimé";
inline constexpr std::string_view kTargetsChanged = "Objectifs modifiés";
inline constexpr std::string_view kNothingToUndo = "Rien à annuler.";

// One change and what it replaced.
struct UndoStep {
  std::string label;                  // one of the labels above
  std::string id;                     // the movement changed; empty for the targets
  std::vector<Transaction> before;    // its records as they were; none for an added one
  std::optional<json::Value> cibles;  // the targets as they were, for a change of targets
};

// The latest change (or undo) by number, so that the screens notice each one.
struct ChangeNote {
  std::uint64_t seq = 0;
  std::string label;
};

class UndoHistory {
 public:
  static constexpr std::size_t kKept = 50;

  // Notes a change; the oldest step beyond kKept is forgotten.
  void push(UndoStep step);
  // The latest step, taken out and noted as undone; none when there is nothing to undo.
  std::optional<UndoStep> pop();
  bool canUndo() const { return !steps_.empty(); }
  // The ledger was replaced as a whole (an import, another vault): the earlier changes
  // no longer describe it.
  void clear() { steps_.clear(); }

  const ChangeNote& lastChange() const { return lastChange_; }
  const ChangeNote& lastUndo() const { return lastUndo_; }

 private:
  std::deque<UndoStep> steps_;
  ChangeNote lastChange_;
  ChangeNote lastUndo_;
};

// Puts the movement of `step` back in `list` as it was: an added one becomes a tombstone,
// the others get their earlier records back, in the places of the current ones. Every
// record written is stamped at `now`, or just after the latest time the movement's
// current records bear, so that it wins the merge.
// `current` holds the movement's records in `list`, in list order (recordsWithId's).
void restoreRecords(std::vector<Transaction>& list, std::vector<Transaction*> current, const UndoStep& step,
                    const std::string& now);

}  // namespace fendix
