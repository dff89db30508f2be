/*
 * Turns time points into the ledger's text stamps and back, so that one stamp can be placed just
 * after another. With four-digit years the fields have fixed widths and run from year to
 * millisecond, so comparing two stamps as text compares their times.
 */
#include "vault/clock.h"

#include <cstdio>
#include <ctime>

namespace fendix {

std::string isoTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = time_point_cast<milliseconds>(t).time_since_epoch().count();
  long long seconds = ms / 1000, millis = ms % 1000;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder: -1 ms becomes
  // second -1 and 999 ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return buf;
}

std::string isoNow() { return isoTimestamp(std::chrono::system_clock::now()); }

std::string stampAfter(std::string now, std::string_view previous) {
  if (now > previous) return now;
  std::tm utc{};
  int millis = 0, read = 0;
  std::string text(previous);
  // %n is not counted among the seven; it stays 0 without the final Z, and falls short of the
  // length when text follows it.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                  &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, &read) != 7 ||
      read != static_cast<int>(text.size()))
    return now;
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  using namespace std::chrono;
  auto seconds = system_clock::from_time_t(timegm(&utc));
  // Adding to the time point carries: 09:05:59.999Z gives 09:06:00.000Z.
  return isoTimestamp(seconds + milliseconds(millis + 1));
}

}  // namespace fendix
