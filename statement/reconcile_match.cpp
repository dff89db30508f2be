#include "statement/reconcile_match.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/cycles.h"

namespace fendix {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// uint64 keys to uint32 values, open addressing; built once, then only read.
class FlatIndex {
 public:
  explicit FlatIndex(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    keys_.resize(capacity);
    values_.assign(capacity, kNone);
    mask_ = capacity - 1;
  }

  // The value of `key`, inserting `value` when the key is new.
  std::uint32_t findOrInsert(std::uint64_t key, std::uint32_t value) {
    std::size_t i = slot(key);
    while (values_[i] != kNone) {
      if (keys_[i] == key) return values_[i];
      i = (i + 1) & mask_;
    }
    keys_[i] = key;
    values_[i] = value;
    return value;
  }

  std::uint32_t find(std::uint64_t key) const {
    std::size_t i = slot(key);
    while (values_[i] != kNone) {
      if (keys_[i] == key) return values_[i];
      i = (i + 1) & mask_;
    }
    return kNone;
  }

 private:
  std::size_t slot(std::uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & mask_;
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
};

// Equal amounts have equal keys (0 and -0 included).
std::uint64_t amountKey(double x) { return std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x); }

bool nearAmounts(double a, double b) {
  return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)) <= 0.2;
}

// A run of index entries sharing a day (exact pass) or an amount (near pass); the
// entries from `head` on are the candidates not yet taken, in check order.
struct Run {
  double montant;
  std::int64_t day;
  std::uint32_t begin, end, head;
};

struct Entry {
  std::uint64_t group;  // amount key (exact pass), day and sign (near pass)
  double montant;
  std::int64_t day;
  std::uint32_t position;
};

// Runs of sorted entries; `sameRun` tells whether two neighbours share a run, and
// `groupRuns` maps each group key to its first run (runs of a group are contiguous).
template <class SameRun>
std::vector<Run> buildRuns(const std::vector<Entry>& entries, SameRun sameRun, FlatIndex& groupRuns,
                           std::vector<std::uint32_t>& groupEnds) {
  std::vector<Run> runs;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    bool newGroup = i == 0 || entries[i].group != entries[i - 1].group;
    if (newGroup || !sameRun(entries[i - 1], entries[i])) {
      if (newGroup) {
        if (!runs.empty()) groupEnds.push_back(static_cast<std::uint32_t>(runs.size()));
        groupRuns.findOrInsert(entries[i].group, static_cast<std::uint32_t>(groupEnds.size()));
      }
      runs.push_back({entries[i].montant, entries[i].day, i, i + 1, i});
    } else {
      runs.back().end = i + 1;
    }
  }
  if (!runs.empty()) groupEnds.push_back(static_cast<std::uint32_t>(runs.size()));
  return runs;
}

class ExactPass {
 public:
  explicit ExactPass(std::span<const MatchInput> transactions) : groups_(transactions.size()) {
    for (std::uint32_t p = 0; p < transactions.size(); ++p) {
      const MatchInput& t = transactions[p];
      if (t.day == kNoDay || std::isnan(t.montant)) continue;
      entries_.push_back({amountKey(t.montant), t.montant, t.day, p});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      if (a.group != b.group) return a.group < b.group;
      return a.day != b.day ? a.day < b.day : a.position < b.position;
    });
    runs_ = buildRuns(entries_, [](const Entry& a, const Entry& b) { return a.day == b.day; }, groups_, groupEnds_);
  }

  // The first transaction of the same amount at most 4 days away, taken; or kNone.
  std::uint32_t take(const MatchInput& line) {
    if (line.day == kNoDay || std::isnan(line.montant)) return kNone;
    std::uint32_t g = groups_.find(amountKey(line.montant));
    if (g == kNone) return kNone;
    Run* first = runs_.data() + (g == 0 ? 0 : groupEnds_[g - 1]);
    Run* last = runs_.data() + groupEnds_[g];
    Run* r = std::lower_bound(first, last, line.day - 4, [](const Run& run, std::int64_t d) { return run.day < d; });
    Run* best = nullptr;
    for (; r != last && r->day <= line.day + 4; ++r)
      if (r->head < r->end && (!best || entries_[r->head].position < entries_[best->head].position)) best = r;
    if (!best) return kNone;
    return entries_[best->head++].position;
  }

 private:
  std::vector<Entry> entries_;
  std::vector<Run> runs_;
  FlatIndex groups_;
  std::vector<std::uint32_t> groupEnds_;
};

class NearPass {
 public:
  NearPass(std::span<const MatchInput> transactions, const std::vector<bool>& taken)
      : taken_(taken), groups_(transactions.size()) {
    for (std::uint32_t p = 0; p < transactions.size(); ++p) {
      const MatchInput& t = transactions[p];
      if (taken[p] || t.day == kNoDay || std::isnan(t.montant)) continue;
      entries_.push_back({groupKey(t.day, t.montant >= 0), t.montant, t.day, p});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      if (a.group != b.group) return a.group < b.group;
      return a.montant != b.montant ? a.montant < b.montant : a.position < b.position;
    });
    runs_ = buildRuns(entries_, [](const Entry& a, const Entry& b) { return a.montant == b.montant; }, groups_,
                      groupEnds_);
  }

  // The first transaction left of the same sign, at most 2 days away and within 20 %
  // of the line's amount; or kNone. The caller marks it taken.
  std::uint32_t find(const MatchInput& line) {
    if (line.day == kNoDay || !(line.montant != 0)) return kNone;  // 0 is near nothing
    const double a = line.montant;
    // Every amount the rule accepts lies well inside [0.79 a, 1.27 a].
    const double low = a > 0 ? a * 0.79 : a * 1.27;
    const double high = a > 0 ? a * 1.27 : a * 0.79;
    std::uint32_t best = kNone;
    for (std::int64_t d = line.day - 2; d <= line.day + 2; ++d) {
      if (d < 0) continue;
      std::uint32_t g = groups_.find(groupKey(d, a >= 0));
      if (g == kNone) continue;
      Run* first = runs_.data() + (g == 0 ? 0 : groupEnds_[g - 1]);
      Run* last = runs_.data() + groupEnds_[g];
      Run* r = std::lower_bound(first, last, low, [](const Run& run, double x) { return run.montant < x; });
      for (; r != last && r->montant <= high; ++r) {
        while (r->head < r->end && taken_[entries_[r->head].position]) ++r->head;
        if (r->head == r->end || !nearAmounts(a, r->montant)) continue;
        best = std::min(best, entries_[r->head].position);
      }
    }
    return best;
  }

 private:
  static std::uint64_t groupKey(std::int64_t day, bool positive) {
    return (static_cast<std::uint64_t>(day) << 1) | (positive ? 1 : 0);
  }

  const std::vector<bool>& taken_;
  std::vector<Entry> entries_;
  std::vector<Run> runs_;
  FlatIndex groups_;
  std::vector<std::uint32_t> groupEnds_;
};

}  // namespace

std::int64_t dayNumber(std::string_view date) {
  // Distances from the first day a date can be written with: the day number itself.
  auto d = dayDistance(date, "0000-01-01");
  return d ? *d : kNoDay;
}

MatchResult matchGreedy(std::span<const MatchInput> lines, std::span<const MatchInput> transactions) {
  MatchResult result;
  result.lineMatched.assign(lines.size(), false);
  result.transactionMatched.assign(transactions.size(), false);

  ExactPass exact(transactions);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::uint32_t t = exact.take(lines[l]);
    if (t == kNone) continue;
    result.lineMatched[l] = true;
    result.transactionMatched[t] = true;
  }

  NearPass near(transactions, result.transactionMatched);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (result.lineMatched[l]) continue;
    std::uint32_t t = near.find(lines[l]);
    if (t == kNone) continue;
    result.lineMatched[l] = true;
    result.transactionMatched[t] = true;
    result.nearPairs.emplace_back(static_cast<std::uint32_t>(l), t);
  }
  return result;
}

}  // namespace fendix
