/*
 * Reads schedules from JSON, writes them back and merges two lists of them. Each Schedule has two
 * faces: members, the stored object, which is what gets written, and the typed fields, which
 * readMember derives from it one key at a time. Loading, set and erase all go through readMember,
 * so defaults and type checks live in one place. The merge and the comparison look at ids and
 * effectiveTime, not at the contents.
 */
#include "core/schedule.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace fendix {
namespace {

std::string textOr(const json::Value& v, std::string fallback = {}) {
  return v.isString() ? v.asString() : std::move(fallback);
}

// A whole number of at least 1, as a rhythm or a count needs.
std::optional<int> countOf(const json::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  double d = v.asNumber();
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // upper bound keeps the cast to int in range.
  if (!(d >= 1 && d <= 1e6) || std::floor(d) != d) return std::nullopt;
  return static_cast<int>(d);
}

// The typed field `key` read from `v`; unknown keys are left to `members` alone.
void readMember(Schedule& s, std::string_view key, const json::Value* v) {
  // A missing member is read as null, so erase reaches the defaults by the same path as a stored
  // null. A deletedAt that is neither text nor null reads as "?", which is not empty, so the
  // record counts as deleted instead of coming back to life.
  static const json::Value kNull;
  const json::Value& x = v ? *v : kNull;
  if (key == "id") s.id = textOr(x);
  else if (key == "description") s.description = textOr(x);
  else if (key == "montant") s.montant = x.isNumber() && std::isfinite(x.asNumber()) ? x.asNumber() : 0;
  else if (key == "panier") s.panier = textOr(x);
  else if (key == "sousCategorie") s.sousCategorie = textOr(x);
  else if (key == "debut") s.debut = textOr(x);
  else if (key == "tous") s.tous = countOf(x).value_or(1);
  else if (key == "unite") {
    // An unknown unit is computed as months, but the member keeps its own text, so writing the
    // record back does not change it.
    std::string u = textOr(x, std::string(kUnitMonth));
    s.unite = u == kUnitDay || u == kUnitWeek || u == kUnitYear ? u : std::string(kUnitMonth);
  } else if (key == "fin") s.fin = textOr(x);
  else if (key == "nombre") s.nombre = countOf(x);
  else if (key == "confirmer") s.confirmer = x.isBool() && x.asBool();
  else if (key == "pause") s.pause = x.isBool() && x.asBool();
  else if (key == "depuis") s.depuis = textOr(x);
  else if (key == "updatedAt") s.updatedAt = textOr(x);
  else if (key == "deletedAt") s.deletedAt = x.isString() ? x.asString() : (x.isNull() ? "" : "?");
}

}  // namespace

void Schedule::set(std::string_view key, json::Value value) {
  bool found = false;
  for (json::Member& m : members)
    if (m.first == key) {
      // Store first, then read from the stored member: value is empty of meaning once moved. A
      // typed field assigned directly would not reach members and would be lost on writing.
      m.second = std::move(value);
      readMember(*this, key, &m.second);
      found = true;
      break;
    }
  if (!found) {
    members.emplace_back(std::string(key), std::move(value));
    readMember(*this, key, &members.back().second);
  }
}

void Schedule::erase(std::string_view key) {
  std::erase_if(members, [&](const json::Member& m) { return m.first == key; });
  readMember(*this, key, nullptr);
}

Schedule scheduleFromJson(const json::Value& v) {
  Schedule s;
  if (!v.isObject()) {
    // Kept under a member no reader knows, so the element is written back as it came.
    s.members.emplace_back("", v);
    // Tells scheduleToJson to give back the wrapped element itself. The empty id also keeps the
    // record out of the matching in mergeSchedules.
    s.foreign = true;
    return s;
  }
  s.members = v.asObject();
  // readMember writes typed fields and never touches members, so the list does not change while it
  // is walked.
  for (const json::Member& m : s.members) readMember(s, m.first, &m.second);
  return s;
}

json::Value scheduleToJson(const Schedule& s) {
  // Relies on a foreign record still holding its one wrapped member; front() on an emptied list
  // would be undefined.
  if (s.foreign) return s.members.front().second;
  return json::Value(s.members);
}

std::vector<Schedule> schedulesFromJson(const json::Value& list) {
  std::vector<Schedule> out;
  if (!list.isArray()) return out;
  out.reserve(list.asArray().size());
  // Elements that are no objects are kept too, so the list has the same length and order when
  // written back.
  for (const json::Value& v : list.asArray()) out.push_back(scheduleFromJson(v));
  return out;
}

json::Value schedulesToJson(const std::vector<Schedule>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const Schedule& s : list) out.push_back(scheduleToJson(s));
  return json::Value(std::move(out));
}

// Times are compared as text, which follows the clock only if the stamps share one sortable
// format. The result is a view into s and must not outlive it.
std::string_view effectiveTime(const Schedule& s) {
  return !s.deletedAt.empty() && s.deletedAt > s.updatedAt ? std::string_view(s.deletedAt)
                                                           : std::string_view(s.updatedAt);
}

std::vector<Schedule> mergeSchedules(const std::vector<Schedule>& local, const std::vector<Schedule>& remote) {
  std::vector<Schedule> out;
  // Maps an id to its position in out. Positions stay valid when out grows, where pointers or
  // references would not.
  std::unordered_map<std::string, std::size_t> kept;
  auto take = [&](const Schedule& s) {
    // A record without an id names nothing to merge with: it is kept as it is.
    if (s.id.empty()) {
      out.push_back(s);
      return;
    }
    // out.size() is the slot the record gets if the id is new. If local holds A at time 10 and
    // remote holds A at 11, the remote one takes over slot 0, so the order of first appearance is
    // kept; at 10 nothing changes. Repeats inside one list are merged the same way.
    auto [it, fresh] = kept.try_emplace(s.id, out.size());
    if (fresh)
      out.push_back(s);
    else if (effectiveTime(s) > effectiveTime(out[it->second]))
      out[it->second] = s;
  };
  for (const Schedule& s : local) take(s);
  for (const Schedule& s : remote) take(s);
  return out;
}

bool sameSchedules(const std::vector<Schedule>& a, const std::vector<Schedule>& b) {
  if (a.size() != b.size()) return false;
  std::unordered_set<std::string> stamps;
  // The line break keeps the two parts apart: without it, id "a1" with time "2" and id "a" with
  // time "12" would look the same.
  for (const Schedule& s : b) stamps.insert(s.id + '\n' + std::string(effectiveTime(s)));
  for (const Schedule& s : a)
    if (!stamps.contains(s.id + '\n' + std::string(effectiveTime(s)))) return false;
  // Equal sizes and every entry of a found in b make the lists equal when ids are unique in each;
  // order does not matter.
  return true;
}

}  // namespace fendix
