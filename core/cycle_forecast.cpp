/*
 * Works out the days of a cycle, finds the scheduled occurrences still pending in them, and
 * appends these as movements to a given list. A label without a valid month gives no dates, hence
 * no occurrences.
 */
#include "core/cycle_forecast.h"

namespace fendix {

std::optional<DateRange> cycleDates(std::string_view label) {
  long long key = cycleOrderKey(label);
  // The key is year times 100 plus month: 202404 splits into 2024 and 4. For 202401 the first day
  // falls in the previous year, 2023-12-27.
  int year = static_cast<int>(key / 100), month = static_cast<int>(key % 100);
  if (month < 1 || month > 12 || year < 1 || year > 9999) return std::nullopt;
  CalendarDate last{year, month, 26};
  CalendarDate first = month == 1 ? CalendarDate{year - 1, 12, 27} : CalendarDate{year, month - 1, 27};
  return DateRange{dateText(first), dateText(last)};
}

std::vector<Occurrence> cycleUpcoming(const std::vector<Schedule>& schedules, const std::vector<Transaction>& all,
                                      std::string_view cycle) {
  std::optional<DateRange> days = cycleDates(cycle);
  if (!days) return {};
  return pendingOccurrences(schedules, ledgerOccurrences(all), days->from, days->to, Posting::all);
}

std::vector<Transaction> withUpcoming(std::vector<Transaction> visible, const std::vector<Occurrence>& upcoming) {
  visible.reserve(visible.size() + upcoming.size());
  for (const Occurrence& o : upcoming) visible.push_back(occurrenceMovement(o));
  return visible;
}

}  // namespace fendix
