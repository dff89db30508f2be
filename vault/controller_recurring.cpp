// Recurring movements: their schedules, and the posting of their occurrences.

#include <iterator>
#include <stdexcept>

#include "core/schedule_rules.h"
#include "vault/ledger_controller.h"

namespace fendix {

Schedule& LedgerController::liveSchedule(std::string_view id) {
  for (Schedule& s : recurring_)
    if (s.id == id && !s.id.empty()) {
      if (s.deleted()) throw std::invalid_argument("Cette échéance a été supprimée.");
      return s;
    }
  throw std::invalid_argument("Échéance introuvable : " + std::string(id) + ".");
}

std::string LedgerController::addSchedule(Schedule fields) {
  fields.set("id", json::Value(settings_.makeId()));
  fields.set("updatedAt", json::Value(settings_.now()));
  fields.erase("deletedAt");
  std::string id = fields.id;
  recurring_.push_back(std::move(fields));
  mutated();
  return id;
}

void LedgerController::removeSchedule(std::string_view id) {
  Schedule& s = liveSchedule(id);
  std::string stamp = stampAfter(settings_.now(), s.updatedAt);
  s.set("updatedAt", json::Value(stamp));
  s.set("deletedAt", json::Value(stamp));
  mutated();
}

void LedgerController::pauseSchedule(std::string_view id, bool paused, std::string_view today) {
  Schedule& s = liveSchedule(id);
  if (s.pause == paused) return;
  s.set("pause", paused);
  if (!paused) s.set("depuis", json::Value(today));
  s.set("updatedAt", json::Value(stampAfter(settings_.now(), s.updatedAt)));
  mutated();
}

std::vector<std::string> LedgerController::postDueOccurrences(std::string_view upTo) {
  std::vector<Occurrence> due =
      pendingOccurrences(recurring_, ledgerOccurrences(transactions_), upTo, Posting::automaticOnly);
  std::vector<std::string> ids;
  if (due.empty()) return ids;
  std::vector<Transaction> posted;
  posted.reserve(due.size());
  for (const Occurrence& o : due) {
    Transaction t = occurrenceMovement(o);
    // Stamped with its schedule's stamp, not with now: two devices posting one occurrence
    // write the same record, a posting by a device that saw a later version of the
    // schedule wins over one that did not, and the user's correction or deletion of the
    // occurrence (stamped now) wins over any posting of it.
    t.setUpdatedAt(o.schedule->updatedAt);
    ids.push_back(t.id);
    posted.push_back(std::move(t));
  }
  // Newest first, as movements added by hand stand.
  transactions_.insert(transactions_.begin(), std::make_move_iterator(posted.rbegin()),
                       std::make_move_iterator(posted.rend()));
  putInFront(posted.size());
  mutated();
  return ids;
}

}  // namespace fendix
