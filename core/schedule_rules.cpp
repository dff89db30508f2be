/*
 * Works out the dates on which schedules fall due and which of them the ledger does not have yet.
 * rhythmOf, nth and stepsBefore do the calendar arithmetic, and walkDates visits the dates in
 * rising order for the listing and searching functions. The link with the ledger is the movement
 * id, made of schedule id and date: ledgerOccurrences collects those ids, and its result must be
 * built before asking for pending or next occurrences. Dates are compared as YYYY-MM-DD text,
 * which sorts chronologically.
 */
#include "core/schedule_rules.h"

#include <algorithm>

#include "core/cycles.h"

namespace fendix {
namespace {

// Beyond this many occurrences a schedule is not followed further (a daily rhythm from a
// first date centuries back): a bound on the work, not a rule users meet.
constexpr long long kMaxSteps = 100000;

bool isDateText(std::string_view s) { return readCalendarDate(s).has_value(); }

// unit is a view into the schedule's unite, so a Rhythm must not outlive its Schedule.
struct Rhythm {
  CalendarDate start;
  long long startDay;
  std::string_view unit;
  int every;
};

std::optional<Rhythm> rhythmOf(const Schedule& s) {
  auto start = readCalendarDate(s.debut);
  if (!start) return std::nullopt;
  // A step of at least 1 is needed: stepsBefore divides by it, and a step of 0 would repeat the
  // same date.
  return Rhythm{*start, daysFromCivil(start->year, start->month, start->day), s.unite, std::max(1, s.tous)};
}

// Counts from the start date, not from the previous occurrence, so a shortened month does not
// shift later ones. From 2023-01-31 monthly, k = 1 gives index 24277, February, and day min(31,
// 28) = 28; k = 2 is March 31 again.
CalendarDate nth(const Rhythm& r, long long k) {
  if (r.unit == kUnitDay) return civilFromDays(r.startDay + k * r.every);
  if (r.unit == kUnitWeek) return civilFromDays(r.startDay + 7 * k * r.every);
  long long months = r.unit == kUnitYear ? 12 * k * r.every : k * r.every;
  long long index = static_cast<long long>(r.start.year) * 12 + (r.start.month - 1) + months;
  int year = static_cast<int>(index / 12), month = static_cast<int>(index % 12) + 1;
  return CalendarDate{year, month, std::min(r.start.day, daysInMonth(year, month))};
}

// A step count at or before the first occurrence on or after `from`, so a long-running
// schedule is not walked from its start.
long long stepsBefore(const Rhythm& r, const CalendarDate& from) {
  long long fromDay = daysFromCivil(from.year, from.month, from.day);
  if (fromDay <= r.startDay) return 0;
  if (r.unit == kUnitDay) return (fromDay - r.startDay) / r.every;
  if (r.unit == kUnitWeek) return (fromDay - r.startDay) / (7LL * r.every);
  // One month is taken off because the day of the month is not compared here. From 2024-01-31 to
  // 2024-03-15 this gives 2 - 1 = 1, February 29, which walkDates skips before reaching March 31.
  // Starting too early costs a few steps; starting too late would lose a date.
  long long months = (static_cast<long long>(from.year) - r.start.year) * 12 + (from.month - r.start.month) - 1;
  long long perStep = r.unit == kUnitYear ? 12LL * r.every : r.every;
  // Within the start's own month the subtraction gives -1, hence the floor at 0.
  return std::max(0LL, months / perStep);
}

bool withinEnd(const Schedule& s, long long k, const std::string& date) {
  // k starts at 0, so nombre = 3 allows k = 0, 1 and 2. Because k counts from debut even when the
  // walk starts later, occurrences before from still use up the number. fin itself is still a
  // valid date.
  if (s.nombre && k >= *s.nombre) return false;
  if (!s.fin.empty() && date > s.fin) return false;
  return k < kMaxSteps && date <= "9999-12-31";
}

// Calls `visit` for each due date in [from, upTo] (upTo empty: no bound) until it returns false.
template <typename Visit>
void walkDates(const Schedule& s, std::string_view from, std::string_view upTo, Visit visit) {
  auto r = rhythmOf(s);
  if (!r) return;
  long long k = 0;
  // An empty or unreadable from leaves k at 0, and the walk begins at the first date.
  if (auto f = readCalendarDate(from)) k = stepsBefore(*r, *f);
  for (;; ++k) {
    std::string date = dateText(nth(*r, k));
    // Dates rise with k, so the first one past the end or past upTo finishes the walk.
    if (!withinEnd(s, k, date)) return;
    // compare(), not the operators: clang 14 cannot rewrite string <=> string_view.
    if (!upTo.empty() && date.compare(upTo) > 0) return;
    // stepsBefore may land on dates before from; they are passed over without calling visit.
    if (date.compare(from) >= 0 && !visit(std::move(date))) return;
  }
}

}  // namespace

// The same schedule and date always give the same id, which is how a posted occurrence is
// recognised later. readOccurrenceId depends on this layout.
std::string occurrenceId(std::string_view scheduleId, std::string_view date) {
  std::string id(scheduleId);
  id += ':';
  id += date;
  return id;
}

std::optional<OccurrenceKey> readOccurrenceId(std::string_view id) {
  // Read from the end, since the date has a fixed 10 characters and the schedule id may contain
  // colons itself. Twelve is the least: one character of id, the colon and the date. In
  // "abc:2024-05-01", 14 long, the colon is at 14 - 11 = 3.
  if (id.size() < 12 || id[id.size() - 11] != ':') return std::nullopt;
  std::string_view date = id.substr(id.size() - 10);
  // Just the dashes are checked, so the date part may still be no real date; earliestOpenDate
  // parses it again for that reason. Both parts of the key are views into id.
  if (date[4] != '-' || date[7] != '-') return std::nullopt;
  return OccurrenceKey{id.substr(0, id.size() - 11), date};
}

std::vector<std::string> dueDates(const Schedule& s, std::string_view upTo) {
  std::vector<std::string> out;
  walkDates(s, "", upTo, [&](std::string date) {
    out.push_back(std::move(date));
    return true;
  });
  return out;
}

std::optional<std::string> firstDueDateFrom(const Schedule& s, std::string_view from) {
  std::optional<std::string> found;
  walkDates(s, from, "", [&](std::string date) {
    found = std::move(date);
    return false;
  });
  return found;
}

LedgerOccurrences ledgerOccurrences(const std::vector<Transaction>& all) {
  LedgerOccurrences out;
  // Deletion is not looked at: a deleted movement that is still in the list counts as posted, so
  // its occurrence is not offered again.
  for (const Transaction& t : all) {
    auto key = readOccurrenceId(t.id);
    if (!key) continue;
    out.ids.insert(t.id);
    std::string& latest = out.latest[std::string(key->scheduleId)];
    if (key->date > latest) latest = std::string(key->date);
  }
  return out;
}

// The search opens the day after the latest posted occurrence: with 2024-02-29 in the ledger it
// starts at 2024-03-01. Dates before the latest one are thus not offered, even if they were never
// posted or the rhythm has since changed.
std::string earliestOpenDate(const Schedule& s, const LedgerOccurrences& ledger) {
  // An empty depuis sorts before any date, so debut wins.
  std::string from = std::max(s.debut, s.depuis);
  auto it = ledger.latest.find(s.id);
  if (it != ledger.latest.end()) {
    if (auto last = readCalendarDate(it->second)) {
      std::string after = dateText(civilFromDays(daysFromCivil(last->year, last->month, last->day) + 1));
      from = std::max(from, after);
    }
  }
  return from;
}

std::vector<Occurrence> pendingOccurrences(const std::vector<Schedule>& schedules, const LedgerOccurrences& ledger,
                                           std::string_view upTo, Posting which) {
  return pendingOccurrences(schedules, ledger, "", upTo, which);
}

std::vector<Occurrence> pendingOccurrences(const std::vector<Schedule>& schedules, const LedgerOccurrences& ledger,
                                           std::string_view from, std::string_view upTo, Posting which) {
  std::vector<Occurrence> out;
  // An empty upTo means no bound to walkDates, which would list occurrences up to the schedule's
  // end or kMaxSteps; here a real date is required.
  if (!isDateText(upTo)) return out;
  for (const Schedule& s : schedules) {
    if (s.id.empty() || s.deleted() || s.pause) continue;
    if (which == Posting::automaticOnly && s.confirmer) continue;
    std::string start = std::max(earliestOpenDate(s, ledger), std::string(from));
    walkDates(s, start, upTo, [&](std::string date) {
      // The id is built before date is moved into the Occurrence, which also keeps a pointer to s:
      // schedules must outlive the result and must not be reallocated meanwhile.
      std::string id = occurrenceId(s.id, date);
      if (!ledger.ids.contains(id)) out.push_back(Occurrence{std::move(id), std::move(date), &s});
      return true;
    });
  }
  // A stable sort keeps occurrences of the same day in the order of the schedules.
  std::stable_sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) { return a.date < b.date; });
  return out;
}

// Unlike pendingOccurrences, this looks at neither pause nor deletion, so a caller that cares must
// test them.
std::optional<std::string> nextOccurrence(const Schedule& s, const LedgerOccurrences& ledger) {
  std::optional<std::string> found;
  walkDates(s, earliestOpenDate(s, ledger), "", [&](std::string date) {
    if (ledger.ids.contains(occurrenceId(s.id, date))) return true;
    found = std::move(date);
    return false;
  });
  return found;
}

// Reads the schedule through the pointer, so it must still be alive, and takes its texts and
// amount as they are now. No updatedAt is set here.
Transaction occurrenceMovement(const Occurrence& o) {
  const Schedule& s = *o.schedule;
  Transaction t;
  t.setId(o.id);
  t.setDate(o.date);
  t.setCycle(cycleLabel(o.date));
  t.setDescription(s.description);
  t.setMontant(s.montant);
  t.setPanier(s.panier);
  t.setSousCategorie(s.sousCategorie);
  return t;
}

std::string rhythmInWords(const Schedule& s) {
  std::string every = s.tous > 1 ? std::to_string(s.tous) + " " : "";
  std::string day;
  // Stays empty when debut is not a readable date, and the sentence then ends after the rhythm.
  // French writes the first of a month "1er".
  if (auto start = readCalendarDate(s.debut)) day = start->day == 1 ? "1er" : std::to_string(start->day);
  if (s.unite == kUnitDay) return s.tous > 1 ? "Tous les " + every + "jours" : "Tous les jours";
  if (s.unite == kUnitWeek) return s.tous > 1 ? "Toutes les " + every + "semaines" : "Toutes les semaines";
  if (s.unite == kUnitYear) {
    std::string text = s.tous > 1 ? "Tous les " + every + "ans" : "Tous les ans";
    if (auto start = readCalendarDate(s.debut))
      text += ", le " + day + " " + std::string(frenchMonths()[start->month - 1]);
    return text;
  }
  // "mois" is the same in singular and plural, so one form serves: every is empty for 1, giving
  // "Tous les mois", and "3 " for 3, giving "Tous les 3 mois".
  std::string text = "Tous les " + every + "mois";
  if (!day.empty()) text += ", le " + day;
  return text;
}

}  // namespace fendix
