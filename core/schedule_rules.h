#pragma once
// The rules of recurring movements, as pure functions: due dates, the fixed id of each
// occurrence, which occurrences are due and not yet in the ledger, the rhythm in words.
//
// Never twice: an occurrence is an ordinary movement whose id is "<scheduleId>:AAAA-MM-JJ",
// so two devices that post it write one record that the merge folds. An occurrence is due
// only when no record of the ledger carries its id (tombstones included) and its date is
// after the latest occurrence of its schedule the ledger holds: a deleted occurrence stays
// deleted, and a schedule whose rhythm changes does not fill the past again.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/schedule.h"
#include "core/transaction.h"

namespace fendix {

// "<scheduleId>:AAAA-MM-JJ".
std::string occurrenceId(std::string_view scheduleId, std::string_view date);
// The schedule id and date an occurrence id is made of; none for any other id.
struct OccurrenceKey {
  std::string_view scheduleId;
  std::string_view date;
};
std::optional<OccurrenceKey> readOccurrenceId(std::string_view id);

// The due dates of the schedule's rhythm from its first date up to `upTo` included, within
// its end (last date, number of occurrences). A month's 29th to 31st falls on the last day
// of a shorter month; so does the 29th of February in a year that has none. A first date
// that is no calendar date gives none.
std::vector<std::string> dueDates(const Schedule& s, std::string_view upTo);
// The first due date on or after `from` (within the end), or none when the schedule has ended.
std::optional<std::string> firstDueDateFrom(const Schedule& s, std::string_view from);

// The occurrences the ledger holds, posted or deleted, by schedule.
struct LedgerOccurrences {
  std::unordered_set<std::string> ids;
  std::unordered_map<std::string, std::string> latest;  // schedule id → latest occurrence date
};
LedgerOccurrences ledgerOccurrences(const std::vector<Transaction>& all);

struct Occurrence {
  std::string id;
  std::string date;
  const Schedule* schedule;
};

// The earliest date from which the schedule's occurrences may still be due: its first
// date, `depuis`, and the day after its latest occurrence in the ledger.
std::string earliestOpenDate(const Schedule& s, const LedgerOccurrences& ledger);

enum class Posting { automaticOnly, all };
// The occurrences due on or before `upTo` that the ledger lacks, from schedules neither
// deleted nor paused, in date order (then schedule order): of the automatic schedules
// only, or of all of them.
std::vector<Occurrence> pendingOccurrences(const std::vector<Schedule>& schedules, const LedgerOccurrences& ledger,
                                           std::string_view upTo, Posting which);
// The same, from `from` on (the forecast of a cycle).
std::vector<Occurrence> pendingOccurrences(const std::vector<Schedule>& schedules, const LedgerOccurrences& ledger,
                                           std::string_view from, std::string_view upTo, Posting which);

// The next occurrence the ledger lacks, or none when the schedule has ended.
std::optional<std::string> nextOccurrence(const Schedule& s, const LedgerOccurrences& ledger);

// The movement an occurrence posts: the schedule's fields on the occurrence's date and id.
// Its updatedAt is left for the caller to stamp.
Transaction occurrenceMovement(const Occurrence& o);

// "Tous les mois, le 5", "Toutes les 2 semaines", "Tous les ans, le 1er mars".
std::string rhythmInWords(const Schedule& s);

}  // namespace fendix
