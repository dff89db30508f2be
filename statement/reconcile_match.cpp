#include "statement/reconcile_match.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/cycles.h"

namespace fendix {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// uint64 keys to uint32 values, open addressing; built once, then only read. A slot
// holds its key and value side by side (one cache miss a lookup) and room for what the
// exact pass keeps of a group once the index is built: where its runs end and where its
// last search ended.
class FlatIndex {
 public:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = kNone;
    std::uint32_t end = kNone;
    std::uint32_t cursor = kNone;
  };

  explicit FlatIndex(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }

  // The value of `key`, inserting `value` when the key is new.
  std::uint32_t findOrInsert(std::uint64_t key, std::uint32_t value) {
    std::size_t i = slotIndex(key);
    while (slots_[i].value != kNone) {
      if (slots_[i].key == key) return slots_[i].value;
      i = (i + 1) & mask_;
    }
    slots_[i].key = key;
    slots_[i].value = value;
    return value;
  }

  const Slot* findSlot(std::uint64_t key) const { return const_cast<FlatIndex*>(this)->findSlot(key); }
  Slot* findSlot(std::uint64_t key) {
    std::size_t i = slotIndex(key);
    while (slots_[i].value != kNone) {
      if (slots_[i].key == key) return &slots_[i];
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

  std::uint32_t find(std::uint64_t key) const {
    const Slot* s = findSlot(key);
    return s ? s->value : kNone;
  }

  void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[slotIndex(key)]); }

  // Replaces every value v by begin(v), with end(v) beside it and the cursor at the begin.
  template <class Begin, class End>
  void remap(Begin begin, End end) {
    for (Slot& s : slots_) {
      if (s.value == kNone) continue;
      std::uint32_t v = s.value;
      s.value = s.cursor = begin(v);
      s.end = end(v);
    }
  }

 private:
  std::size_t slotIndex(std::uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & mask_;
  }

  std::vector<Slot> slots_;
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
  // `expected`: about how many keys there may be (at most n), to size the index.
  template <class KeyOf>
  Groups(std::size_t n, std::size_t expected, KeyOf keyOf) : index_(expected) {
    std::vector<std::uint32_t> groupOf(n, kNone);
    std::vector<std::uint32_t> counts;
    // Keys land anywhere in the index: the slot of a transaction some places ahead is
    // fetched while this one is inserted.
    constexpr std::uint32_t kAhead = 16;
    for (std::uint32_t p = 0; p < n; ++p) {
      std::uint64_t key;
      if (p + kAhead < n && keyOf(p + kAhead, key)) index_.prefetch(key);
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
  FlatIndex& index() { return index_; }
  const FlatIndex& index() const { return index_; }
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
// `head` on are the candidates not yet taken, in check order. `headTx` is the member at
// `head` (kNone past the end), kept up to date by the exact pass so that comparing runs
// reads no member list.
struct Run {
  double montant;
  std::int64_t day;
  std::uint32_t begin, end, head, headTx;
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
        runs.push_back({t.montant, t.day, i, i + 1, i, m[i]});
    }
  }
  runStart[groups.count()] = static_cast<std::uint32_t>(runs.size());
  return runs;
}

class ExactPass {
 public:
  explicit ExactPass(std::span<const MatchInput> transactions)
      : groups_(transactions.size(), transactions.size(), [&](std::uint32_t p, std::uint64_t& key) {
          const MatchInput& t = transactions[p];
          if (t.day == kNoDay || std::isnan(t.montant)) return false;
          key = amountKey(t.montant);
          return true;
        }) {
    auto byDay = [&](std::uint32_t a, std::uint32_t b) { return transactions[a].day < transactions[b].day; };
    for (std::uint32_t g = 0; g < groups_.count(); ++g) sortGroup(groups_.members(), groups_.begin(g), groups_.end(g), byDay);
    runs_ = buildRuns(groups_, transactions, [](const MatchInput& a, const MatchInput& b) { return a.day == b.day; },
                      runStart_);
    // From here on a lookup gives the group's runs directly: [value, end) in runs_.
    groups_.index().remap([&](std::uint32_t g) { return runStart_[g]; },
                          [&](std::uint32_t g) { return runStart_[g + 1]; });
  }

  // Lines are looked up in an order unrelated to where their amounts lie in memory: the
  // loop asks for the index slot of a line well ahead, then for its runs a little ahead,
  // so that both are in cache when the line's turn comes.
  void prefetchSlot(const MatchInput& line) const {
    if (line.day != kNoDay && !std::isnan(line.montant)) groups_.index().prefetch(amountKey(line.montant));
  }
  void prefetchRuns(const MatchInput& line) const {
    if (line.day == kNoDay || std::isnan(line.montant)) return;
    // The search starts at the group's cursor, reading the run before it as well.
    if (const FlatIndex::Slot* s = groups_.index().findSlot(amountKey(line.montant))) {
      const Run* at = runs_.data() + s->cursor;
      if (s->cursor > s->value) __builtin_prefetch(at - 1);
      __builtin_prefetch(at);
    }
  }

  // The group's first run on `day` or later. Lines come mostly in date order, so the
  // search starts where the group's last one ended and gallops forward; a line earlier
  // than that searches the runs before it. The same run as a plain binary search.
  Run* seek(FlatIndex::Slot& s, std::int64_t day) {
    auto before = [](const Run& run, std::int64_t d) { return run.day < d; };
    Run* first = runs_.data() + s.value;
    Run* last = runs_.data() + s.end;
    Run* low = runs_.data() + s.cursor;
    Run* found;
    if (low > first && (low - 1)->day >= day) {
      found = std::lower_bound(first, low, day, before);
    } else {
      // Every run before `low` is before `day`: gallop forward from it.
      std::size_t step = 1;
      while (low + step < last && (low + step)->day < day) {
        low += step;
        step *= 2;
      }
      found = std::lower_bound(low, std::min(low + step, last), day, before);
    }
    s.cursor = static_cast<std::uint32_t>(found - runs_.data());
    return found;
  }

  // The first transaction of the same amount at most 4 days away, taken; or kNone.
  std::uint32_t take(const MatchInput& line) {
    if (line.day == kNoDay || std::isnan(line.montant)) return kNone;
    FlatIndex::Slot* s = groups_.index().findSlot(amountKey(line.montant));
    if (!s) return kNone;
    Run* r = seek(*s, line.day - 4);
    Run* last = runs_.data() + s->end;
    Run* best = nullptr;
    for (; r != last && r->day <= line.day + 4; ++r)
      if (r->headTx != kNone && (!best || r->headTx < best->headTx)) best = r;
    if (!best) return kNone;
    std::uint32_t taken = best->headTx;
    ++best->head;
    best->headTx = best->head < best->end ? groups_.members()[best->head] : kNone;
    return taken;
  }

 private:
  Groups groups_;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> runStart_;
};

class NearPass {
 public:
  NearPass(std::span<const MatchInput> transactions, const std::vector<bool>& taken)
      : taken_(taken),
        groups_(transactions.size(), static_cast<std::size_t>(std::count(taken.begin(), taken.end(), false)),
                [&](std::uint32_t p, std::uint64_t& key) {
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
  // dayDistance(date, "0000-01-01") without reading the fixed date each time: the first
  // ten characters as a calendar day (2024-02-30 is none), counted from 0000-01-01.
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return kNoDay;
  int digits[8];
  constexpr std::size_t kAt[8] = {0, 1, 2, 3, 5, 6, 8, 9};
  for (int k = 0; k < 8; ++k) {
    char c = date[kAt[k]];
    if (c < '0' || c > '9') return kNoDay;
    digits[k] = c - '0';
  }
  int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  int m = digits[4] * 10 + digits[5];
  int d = digits[6] * 10 + digits[7];
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return kNoDay;
  // Days since 0000-03-01 of a proleptic Gregorian date (years from March), shifted to
  // count from 0000-01-01, which lies 60 days earlier (0000 is a leap year).
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe + 60;
}

MatchResult matchGreedy(std::span<const MatchInput> lines, std::span<const MatchInput> transactions) {
  MatchResult result;
  result.lineMatched.assign(lines.size(), false);
  result.transactionMatched.assign(transactions.size(), false);

  ExactPass exact(transactions);
  constexpr std::size_t kSlotAhead = 24, kRunsAhead = 12;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (l + kSlotAhead < lines.size()) exact.prefetchSlot(lines[l + kSlotAhead]);
    if (l + kRunsAhead < lines.size()) exact.prefetchRuns(lines[l + kRunsAhead]);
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
