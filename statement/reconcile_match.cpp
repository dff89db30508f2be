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

// Transactions gathered by a group key, each group's members in check order at first,
// then in whatever order its pass sorts them; built by counting, not by sorting.
class Groups {
 public:
  // `keyOf(p, key)` gives transaction p's group key, or false to leave it out.
  template <class KeyOf>
  Groups(std::size_t n, KeyOf keyOf) : index_(n) {
    std::vector<std::uint32_t> groupOf(n, kNone);
    std::vector<std::uint32_t> counts;
    for (std::uint32_t p = 0; p < n; ++p) {
      std::uint64_t key;
      if (!keyOf(p, key)) continue;
      auto next = static_cast<std::uint32_t>(counts.size());
      std::uint32_t g = index_.findOrInsert(key, next);
      if (g == next) counts.push_back(0);
      ++counts[g];
      groupOf[p] = g;
    }
    start_.resize(counts.size() + 1, 0);
    for (std::size_t g = 0; g < counts.size(); ++g) start_[g + 1] = start_[g] + counts[g];
    members_.resize(start_.back());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::uint32_t p = 0; p < n; ++p)
      if (groupOf[p] != kNone) members_[fill[groupOf[p]]++] = p;
  }

  std::size_t count() const { return start_.size() - 1; }
  std::uint32_t find(std::uint64_t key) const { return index_.find(key); }
  std::uint32_t begin(std::uint32_t g) const { return start_[g]; }
  std::uint32_t end(std::uint32_t g) const { return start_[g + 1]; }
  std::vector<std::uint32_t>& members() { return members_; }

 private:
  FlatIndex index_;
  std::vector<std::uint32_t> start_;    // each group's first member, plus the end
  std::vector<std::uint32_t> members_;  // transaction positions, group by group
};

// Stable order of one group's members by `before` (insertion sort for the usual few).
template <class Before>
void sortGroup(std::vector<std::uint32_t>& members, std::uint32_t begin, std::uint32_t end, Before before) {
  auto first = members.begin() + begin, last = members.begin() + end;
  if (end - begin <= 16) {
    for (auto i = first + 1; i < last; ++i)
      for (auto j = i; j > first && before(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
  } else {
    std::stable_sort(first, last, before);
  }
}

// Members of a group sharing a day (exact pass) or an amount (near pass); those from
// `head` on are the candidates not yet taken, in check order.
struct Run {
  double montant;
  std::int64_t day;
  std::uint32_t begin, end, head;
};

// Splits every group into runs of members equal under `same`; `runStart[g]` is group
// g's first run, runs of a group being contiguous.
template <class Same>
std::vector<Run> buildRuns(Groups& groups, std::span<const MatchInput> transactions, Same same,
                           std::vector<std::uint32_t>& runStart) {
  std::vector<Run> runs;
  const std::vector<std::uint32_t>& m = groups.members();
  runStart.resize(groups.count() + 1);
  for (std::uint32_t g = 0; g < groups.count(); ++g) {
    runStart[g] = static_cast<std::uint32_t>(runs.size());
    for (std::uint32_t i = groups.begin(g); i < groups.end(g); ++i) {
      const MatchInput& t = transactions[m[i]];
      if (i > groups.begin(g) && same(transactions[m[i - 1]], t))
        runs.back().end = i + 1;
      else
        runs.push_back({t.montant, t.day, i, i + 1, i});
    }
  }
  runStart[groups.count()] = static_cast<std::uint32_t>(runs.size());
  return runs;
}

class ExactPass {
 public:
  explicit ExactPass(std::span<const MatchInput> transactions)
      : groups_(transactions.size(), [&](std::uint32_t p, std::uint64_t& key) {
          const MatchInput& t = transactions[p];
          if (t.day == kNoDay || std::isnan(t.montant)) return false;
          key = amountKey(t.montant);
          return true;
        }) {
    auto byDay = [&](std::uint32_t a, std::uint32_t b) { return transactions[a].day < transactions[b].day; };
    for (std::uint32_t g = 0; g < groups_.count(); ++g) sortGroup(groups_.members(), groups_.begin(g), groups_.end(g), byDay);
    runs_ = buildRuns(groups_, transactions, [](const MatchInput& a, const MatchInput& b) { return a.day == b.day; },
                      runStart_);
  }

  // The first transaction of the same amount at most 4 days away, taken; or kNone.
  std::uint32_t take(const MatchInput& line) {
    if (line.day == kNoDay || std::isnan(line.montant)) return kNone;
    std::uint32_t g = groups_.find(amountKey(line.montant));
    if (g == kNone) return kNone;
    Run* first = runs_.data() + runStart_[g];
    Run* last = runs_.data() + runStart_[g + 1];
    Run* r = std::lower_bound(first, last, line.day - 4, [](const Run& run, std::int64_t d) { return run.day < d; });
    const std::vector<std::uint32_t>& m = groups_.members();
    Run* best = nullptr;
    for (; r != last && r->day <= line.day + 4; ++r)
      if (r->head < r->end && (!best || m[r->head] < m[best->head])) best = r;
    if (!best) return kNone;
    return m[best->head++];
  }

 private:
  Groups groups_;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> runStart_;
};

class NearPass {
 public:
  NearPass(std::span<const MatchInput> transactions, const std::vector<bool>& taken)
      : taken_(taken), groups_(transactions.size(), [&](std::uint32_t p, std::uint64_t& key) {
          const MatchInput& t = transactions[p];
          if (taken[p] || t.day == kNoDay || std::isnan(t.montant)) return false;
          key = groupKey(t.day, t.montant >= 0);
          return true;
        }) {
    auto byAmount = [&](std::uint32_t a, std::uint32_t b) { return transactions[a].montant < transactions[b].montant; };
    for (std::uint32_t g = 0; g < groups_.count(); ++g)
      sortGroup(groups_.members(), groups_.begin(g), groups_.end(g), byAmount);
    runs_ = buildRuns(groups_, transactions,
                      [](const MatchInput& a, const MatchInput& b) { return a.montant == b.montant; }, runStart_);
  }

  // The first transaction left of the same sign, at most 2 days away and within 20 %
  // of the line's amount; or kNone. The caller marks it taken.
  std::uint32_t find(const MatchInput& line) {
    if (line.day == kNoDay || !(line.montant != 0)) return kNone;  // 0 is near nothing
    const double a = line.montant;
    // Every amount the rule accepts lies well inside [0.79 a, 1.27 a].
    const double low = a > 0 ? a * 0.79 : a * 1.27;
    const double high = a > 0 ? a * 1.27 : a * 0.79;
    const std::vector<std::uint32_t>& m = groups_.members();
    std::uint32_t best = kNone;
    for (std::int64_t d = line.day - 2; d <= line.day + 2; ++d) {
      if (d < 0) continue;
      std::uint32_t g = groups_.find(groupKey(d, a >= 0));
      if (g == kNone) continue;
      Run* first = runs_.data() + runStart_[g];
      Run* last = runs_.data() + runStart_[g + 1];
      Run* r = std::lower_bound(first, last, low, [](const Run& run, double x) { return run.montant < x; });
      for (; r != last && r->montant <= high; ++r) {
        while (r->head < r->end && taken_[m[r->head]]) ++r->head;
        if (r->head == r->end || !nearAmounts(a, r->montant)) continue;
        best = std::min(best, m[r->head]);
      }
    }
    return best;
  }

 private:
  static std::uint64_t groupKey(std::int64_t day, bool positive) {
    return (static_cast<std::uint64_t>(day) << 1) | (positive ? 1 : 0);
  }

  const std::vector<bool>& taken_;
  Groups groups_;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> runStart_;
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
