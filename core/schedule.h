#pragma once
// A recurring movement ("échéance"): what it posts, its rhythm and its end. Stored in the
// vault's "recurring.json" and merged record by record like movements.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace fendix {

inline constexpr std::string_view kUnitDay = "jour";
inline constexpr std::string_view kUnitWeek = "semaine";
inline constexpr std::string_view kUnitMonth = "mois";
inline constexpr std::string_view kUnitYear = "an";

// The record as stored is `members`, kept whole (order, unknown members, values of the
// wrong type) so that writing it back loses nothing; the typed fields are read from it
// and are what computations use. A member that is missing or of the wrong type reads as
// its default. Change a record through set(), which keeps both in step.
struct Schedule {
  std::string id;
  std::string description;
  double montant = 0;  // signed, as a movement's
  std::string panier;
  std::string sousCategorie;
  std::string debut;  // the first due date, YYYY-MM-DD
  int tous = 1;       // every `tous` units
  std::string unite = std::string(kUnitMonth);
  std::string fin;                // last possible date, empty when none
  std::optional<int> nombre;      // number of occurrences, none when unlimited
  bool confirmer = false;         // each occurrence waits for the user's confirmation
  bool pause = false;
  std::string depuis;  // no occurrence before this date is due (set on resume and on a change of rhythm)
  std::string updatedAt;
  std::string deletedAt;

  json::Object members;
  bool foreign = false;  // the element was no object: members holds it under "", written back as is

  bool deleted() const { return !deletedAt.empty(); }
  // Sets the stored member (in its place, or last) and the typed field it feeds.
  void set(std::string_view key, json::Value value);
  // Removes the stored member; the typed field goes back to its default.
  void erase(std::string_view key);
};

// Reads one element of "recurring.json"; an element that is no object gives a record
// with no id, kept as it came.
Schedule scheduleFromJson(const json::Value& v);
json::Value scheduleToJson(const Schedule& s);
// Elements of a list; a value that is no list gives none.
std::vector<Schedule> schedulesFromJson(const json::Value& list);
json::Value schedulesToJson(const std::vector<Schedule>& list);

// deletedAt when set and later than updatedAt, else updatedAt: what the merge compares.
std::string_view effectiveTime(const Schedule& s);

// One record per id, local records first: a later one replaces the kept one only when its
// effective time is strictly later, so the local record wins ties (the rule of movements).
std::vector<Schedule> mergeSchedules(const std::vector<Schedule>& local, const std::vector<Schedule>& remote);

// Whether the two lists hold the same ids with the same effective times.
bool sameSchedules(const std::vector<Schedule>& a, const std::vector<Schedule>& b);

}  // namespace fendix
