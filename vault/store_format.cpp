/*
 * Turns a StoreState into the vault's text files and back. Encoding writes the fixed files, then
 * one file per group of groupByCycle, whose name cycleFileKey derives from the cycle label.
 * Decoding reads the marker and configuration, then the cycle files, then the other lists; a parse
 * error carries the path of its file. CycleFilesDecoding cuts the cycle files into shares that
 * threads can decode side by side: every decodeShare must have ended before join, which puts the
 * records together in file order.
 */
#include "vault/store_format.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <thread>
#include <unordered_map>

#include "core/cycles.h"
#include "core/text_sink.h"
#include "core/unicode_text.h"
#include "vault/process_memory.h"
#include "vault/two_halves.h"

namespace fendix {
namespace {

// White space as JavaScript's \s knows it.
bool isJsSpace(UChar32 c) {
  // U+0085 is white space for Unicode but not here, while U+FEFF is the reverse, so ICU's own
  // white space test would not give the same answers.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

struct CodePoint {
  UChar32 c;
  std::size_t begin, end;  // bytes of the code point in the text
};

// The byte ranges follow each other without gaps, so callers can cut the text at them. Ill-formed
// UTF-8 gives an entry with a negative c, which no digit, space or letter test accepts. Offsets
// pass through int32_t, as U8_NEXT works on them, so the text must stay under 2 GiB.
std::vector<CodePoint> codePoints(std::string_view s) {
  std::vector<CodePoint> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    out.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
  }
  return out;
}

// Canonical decomposition, combining marks U+0300..U+036F removed, lower case.
std::string reduce(std::string_view text) { return toLowerFull(stripAccents(text)); }

// The first place where four digits, white space and a run of letters follow each other:
// the digits and the letters, as /(\d{4})\s+(\p{L}+)/u finds them.
std::optional<std::pair<std::string_view, std::string_view>> yearAndWord(std::string_view label) {
  std::vector<CodePoint> cps = codePoints(label);
  auto digit = [&](std::size_t i) { return i < cps.size() && cps[i].c >= '0' && cps[i].c <= '9'; };
  // Each start is tried in turn, so a longer run of digits matches by its last four: in "12024
  // mars", "1202" fails because "4" is no space, then "2024" succeeds.
  for (std::size_t i = 0; i + 4 < cps.size(); ++i) {
    if (!digit(i) || !digit(i + 1) || !digit(i + 2) || !digit(i + 3)) continue;
    std::size_t j = i + 4;
    while (j < cps.size() && isJsSpace(cps[j].c)) ++j;
    if (j == i + 4) continue;
    std::size_t k = j;
    while (k < cps.size() && u_isalpha(cps[k].c)) ++k;
    if (k == j) continue;
    // Both views point into `label` and live only as long as its text.
    return std::pair{label.substr(cps[i].begin, cps[i + 3].end - cps[i].begin),
                     label.substr(cps[j].begin, cps[k - 1].end - cps[j].begin)};
  }
  return std::nullopt;
}

// Each run of white space as one "-".
std::string dashSpaces(std::string_view text) {
  std::string out;
  bool inSpace = false;
  for (const CodePoint& cp : codePoints(text)) {
    if (isJsSpace(cp.c)) {
      if (!inSpace) out += '-';
      inSpace = true;
      continue;
    }
    inSpace = false;
    out.append(text.substr(cp.begin, cp.end - cp.begin));
  }
  return out;
}

// A key from outside must name a file directly inside "cycles": no separator, no "..",
// no control character, and a length every file system accepts.
std::string keepInsideCycles(std::string key) {
  std::string out;
  for (const CodePoint& cp : codePoints(key)) {
    bool control = cp.c < 0x20 || (cp.c >= 0x7F && cp.c <= 0x9F);
    // A dot right after a dot becomes "_", so ".." can never appear: "..." gives "._.". Ill-formed
    // bytes have a negative c, which makes them count as control characters.
    if (cp.c == '/' || cp.c == '\\' || control)
      out += '_';
    else if (cp.c == '.' && !out.empty() && out.back() == '.')
      out += '_';
    else
      out.append(key, cp.begin, cp.end - cp.begin);
  }
  if (out.size() > kMaxCycleKeyBytes) {
    // The cut steps back over continuation bytes (10xxxxxx) so that no character is split: if the
    // limit falls on the second byte of "é", the whole letter goes. out[cut] exists because the
    // text is longer than the limit.
    std::size_t cut = kMaxCycleKeyBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// Null when the file is missing or empty. Otherwise the result points at `holder`, so a caller
// that reuses one holder must be done with a result before its next call.
const json::Value* parsed(const VaultFiles& files, std::string_view path, json::Value& holder) {
  const std::string* text = files.find(path);
  if (!text || text->empty()) return nullptr;
  try {
    holder = json::parse(*text);
  } catch (const json::ParseError& e) {
    throw json::ParseError(std::string(path) + " : " + e.what());  // named as `check` names it
  }
  return &holder;
}

std::string textMember(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v && v->isString() ? v->asString() : std::string();
}

// Whether a valid JSON text holds a list at its top.
bool holdsList(std::string_view json) {
  // Looking at one character is enough only because the text has already been parsed; "[" alone
  // would pass here too.
  std::size_t first = json.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && json[first] == '[';
}

// Appends the records of one cycle file.
void readCycleFile(const VaultFiles::Entry& file, std::vector<Transaction>& into) { appendCycleFile(file.first, file.second, into); }

}  // namespace

const std::string* VaultFiles::find(std::string_view path) const {
  for (const Entry& e : entries_)
    if (e.first == path) return &e.second;
  return nullptr;
}

// A replaced file keeps its place in the list; a new one goes last.
void VaultFiles::set(std::string_view path, std::string text) {
  for (Entry& e : entries_) {
    if (e.first == path) {
      e.second = std::move(text);
      return;
    }
  }
  entries_.emplace_back(std::string(path), std::move(text));
}

// Blank text gives 0 and text that is no number gives NaN, which callers must expect: every
// comparison with NaN is false.
double markerNumber(std::string_view text) {
  std::vector<CodePoint> cps = codePoints(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && isJsSpace(cps[b].c)) ++b;
  while (e > b && isJsSpace(cps[e - 1].c)) --e;
  if (b == e) return 0;
  std::string_view s = text.substr(cps[b].begin, cps[e - 1].end - cps[b].begin);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Prefixed numbers are added up digit by digit: "0x1F" gives 1 * 16 + 15 = 31, and "0b12" gives
  // NaN since 2 is no binary digit. "0x" alone is too short for this branch and ends as NaN below,
  // where strtod stops after the "0".
  if (s.size() > 2 && s[0] == '0' && std::string_view("xXoObB").find(s[1]) != std::string_view::npos) {
    int base = (s[1] == 'x' || s[1] == 'X') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 2;
    double v = 0;
    for (char c : s.substr(2)) {
      int d = std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : 99;
      if (d >= base) return nan;
      v = v * base + d;
    }
    return v;
  }
  std::size_t digits = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // Only this exact spelling counts. strtod would also take "inf" or "nan" in any case, but the
  // test below refuses whatever does not start with a digit or a point after its sign.
  if (s.substr(digits) == "Infinity") return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  // Decimal digits with an optional point and exponent; strtod reads the same forms
  // and overflows to infinity or zero as JavaScript does.
  if (digits == s.size() || !(std::isdigit(static_cast<unsigned char>(s[digits])) || s[digits] == '.')) return nan;
  std::string copy(s);
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  // Trailing text such as "12abc" leaves `end` short of the end. strtod also reads signed
  // hexadecimal like "-0x10" to its end, so the letters of such forms are refused by name.
  if (end != copy.c_str() + copy.size() || copy.find_first_of("xXpPnN") != std::string::npos) return nan;
  return v;
}

// Labels that differ only in case, accents or spacing share a key, so several labels can lead to
// one file. A year followed by a word that is no month falls through to the general form: "Été
// 2024" gives "ete-2024".
std::string cycleFileKey(std::string_view label) {
  if (auto found = yearAndWord(label)) {
    std::string word = reduce(found->second);
    const std::vector<std::string_view>& months = frenchMonths();
    for (std::size_t m = 0; m < months.size(); ++m) {
      // Both sides are reduced, so the month matches with or without its accents. The place in the
      // list gives the number: the third name has m = 2 and gives "03".
      if (reduce(months[m]) != word) continue;
      char number[24];
      std::snprintf(number, sizeof number, "%02zu", m + 1);
      return std::string(found->first) + "-" + number;
    }
  }
  return keepInsideCycles(dashSpaces(reduce(label)));
}

std::string cycleFilePath(std::string_view key) {
  std::string path;
  path.reserve(key.size() + 12);
  path += kCyclesFolder;
  path += '/';
  path += key;
  path += ".json";
  return path;
}

bool isCycleFilePath(std::string_view path) {
  // 12 is the 7 bytes of the prefix plus the 5 of the suffix. The key between them is not checked:
  // it may be empty or hold another "/".
  return path.size() >= 12 && path.substr(0, 7) == "cycles/" && path.substr(path.size() - 5) == ".json";
}

json::Value storeMetaToJson(const StoreMeta& meta) {
  json::Object o{{"storeId", meta.storeId},
                 {"createdAt", meta.createdAt},
                 {"lastDevice", meta.lastDevice},
                 {"lastWriteAt", meta.lastWriteAt}};
  // Members this code does not know are written back after the four it does, so reading and
  // rewriting the meta file does not lose them.
  o.insert(o.end(), meta.unknown.begin(), meta.unknown.end());
  return json::Value(std::move(o));
}

// A value that is not an object gives an empty meta. A known member of the wrong type reads as
// empty text and is still kept out of `unknown`; otherwise storeMetaToJson would write its name
// twice.
StoreMeta storeMetaFromJson(const json::Value& v) {
  StoreMeta meta;
  if (!v.isObject()) return meta;
  meta.storeId = textMember(v, "storeId");
  meta.createdAt = textMember(v, "createdAt");
  meta.lastDevice = textMember(v, "lastDevice");
  meta.lastWriteAt = textMember(v, "lastWriteAt");
  for (const json::Member& m : v.asObject())
    if (m.first != "storeId" && m.first != "createdAt" && m.first != "lastDevice" && m.first != "lastWriteAt")
      meta.unknown.push_back(m);
  return meta;
}

const std::vector<std::string>& fixedFilePaths() {
  static const std::vector<std::string> paths{std::string(kMarkerPath),     std::string(kMetaPath),
                                              std::string(kConfigPath),     std::string(kHashesPath),
                                              std::string(kReconcilePath), std::string(kRecurringPath)};
  return paths;
}

VaultFiles encodeFixedFiles(const StoreState& state) {
  VaultFiles files;
  files.append(std::string(kMarkerPath), std::to_string(kVaultFormatVersion));
  files.append(std::string(kMetaPath), json::write(storeMetaToJson(state.meta)));
  // The stamp is a field of its own in the state but a member of the object in the file. It is set
  // on a copy, so the state stays as it was.
  json::Value config = state.config.value;
  config.set("updatedAt", json::Value(state.configUpdatedAt));
  files.append(std::string(kConfigPath), json::write(config));
  files.append(std::string(kHashesPath), json::write(json::Value(state.importedHashes)));
  files.append(std::string(kReconcilePath), json::write(reconcileItemsToJson(state.reconcile)));
  // An empty list gives no file at all, so the result can hold one path fewer than fixedFilePaths.
  if (!state.recurring.empty()) files.append(std::string(kRecurringPath), json::write(schedulesToJson(state.recurring)));
  return files;
}

// Copies each field that encodeFixedFiles reads and leaves the transactions out, which spares
// copying the whole ledger. A field added to the fixed files must be added here as well, or it
// would be written with its default value.
VaultFiles encodeFixedFilesWrittenBy(const StoreState& merged, const std::string& device, const std::string& now) {
  StoreState fixed;
  fixed.meta = merged.meta;
  fixed.meta.lastDevice = device;
  fixed.meta.lastWriteAt = now;
  fixed.config = merged.config;
  fixed.configUpdatedAt = merged.configUpdatedAt;
  fixed.importedHashes = merged.importedHashes;
  fixed.reconcile = merged.reconcile;
  fixed.recurring = merged.recurring;
  return encodeFixedFiles(fixed);
}

// Groups come in the order their keys first appear, and records keep their order within a group.
// The groups hold pointers into `transactions`, which must outlive them and not be resized.
std::vector<CycleGroup> groupByCycle(const std::vector<Transaction>& transactions) {
  std::vector<CycleGroup> groups;
  std::unordered_map<std::string, std::size_t> groupOfKey;
  std::unordered_map<std::string_view, std::size_t> groupOfLabel;
  std::string_view lastLabel;
  std::size_t lastGroup = 0;
  for (const Transaction& t : transactions) {
    // Runs of equal labels skip both maps. The test for no groups is needed because lastLabel
    // starts empty: a first record with an empty label would otherwise pass for known and index a
    // group that does not exist.
    if (groups.empty() || t.cycle != lastLabel) {
      auto known = groupOfLabel.find(t.cycle);
      if (known == groupOfLabel.end()) {
        std::string key = cycleFileKey(t.cycle);
        // A new label may lead to an existing key: after "2024 mars", the label "2024 Mars" finds
        // the group of "2024-03" and is only added to groupOfLabel. The map takes a copy of the
        // key, so it can still be moved into the group.
        auto [at, added] = groupOfKey.try_emplace(key, groups.size());
        if (added) groups.push_back(CycleGroup{std::move(key), {}});
        known = groupOfLabel.emplace(t.cycle, at->second).first;
      }
      lastLabel = t.cycle;
      lastGroup = known->second;
    }
    groups[lastGroup].records.push_back(&t);
  }
  return groups;
}

std::string encodeCycleGroup(const CycleGroup& group) {
  // The 300 bytes per record only size the first allocation; longer records make the buffer grow.
  TextSink sink;
  sink.buffer.reserve(group.records.size() * 300 + 4);
  appendTransactionList(sink, std::span<const Transaction* const>(group.records), 0);
  return std::move(sink.buffer);
}

// True when writing these records again would give this very text at this very path: each label
// must lead to `path`, and the encoding must match byte for byte. No records gives false.
bool isLaidOutCycleFile(std::string_view path, std::string_view text, std::span<const Transaction> records) {
  if (records.empty()) return false;
  // A file mostly holds one label: its key is worked out once per run of equal labels.
  std::string_view label;
  for (const Transaction& t : records) {
    // The first record is always checked: `label` starts empty, so a first record with an empty
    // label would otherwise be skipped.
    if (&t != &records.front() && t.cycle == label) continue;
    if (cycleFilePath(cycleFileKey(t.cycle)) != path) return false;
    label = t.cycle;
  }
  // Called for every file of an opening, on the file threads: buffers reused, no fresh memory.
  thread_local std::vector<const Transaction*> group;
  thread_local TextSink sink;
  group.clear();
  for (const Transaction& t : records) group.push_back(&t);
  sink.buffer.clear();
  appendTransactionList(sink, std::span<const Transaction* const>(group), 0);
  return sink.buffer == text;
}

VaultFiles encodeStore(const StoreState& state) {
  VaultFiles files = encodeFixedFiles(state);
  std::vector<CycleGroup> groups = groupByCycle(state.transactions);
  // `texts` has its full size before any thread starts and each index is written by one thread
  // only, so the two halves need no lock.
  auto encodeGroups = [&groups](std::size_t from, std::size_t to, std::vector<std::string>& texts) {
    for (std::size_t i = from; i < to; ++i) texts[i] = encodeCycleGroup(groups[i]);
  };
  // Large ledgers are written by two threads, each taking a contiguous half of the files.
  std::vector<std::string> texts(groups.size());
  constexpr std::size_t kParallelFrom = 50'000;
  if (state.transactions.size() < kParallelFrom || groups.size() < 2 || std::thread::hardware_concurrency() < 2) {
    encodeGroups(0, groups.size(), texts);
  } else {
    // Whole groups are added until half the records are reached: with 30,000, 30,000 and 40,000
    // the goal is 50,000, so the first thread takes two groups and the second one. A very large
    // last group can leave the second half empty, which gives the same files.
    std::size_t split = 0, firstHalf = 0;
    while (split < groups.size() && firstHalf < state.transactions.size() / 2) firstHalf += groups[split++].records.size();
    inTwoHalves([&] { encodeGroups(0, split, texts); }, [&] { encodeGroups(split, groups.size(), texts); });
  }
  for (std::size_t i = 0; i < groups.size(); ++i) files.append(cycleFilePath(groups[i].key), std::move(texts[i]));
  return files;
}

// Any other JSON value than a list is refused rather than read as no records: the next
// write would otherwise replace what the file held.
void appendCycleFile(std::string_view path, std::string_view text, std::vector<Transaction>& into) {
  try {
    appendTransactionsOf(text, into);
  } catch (const json::ParseError& e) {
    throw json::ParseError(std::string(path) + " : " + e.what());  // named as `check` names it
  }
  // This comes after the parse, as holdsList needs valid JSON. Records appended before a failure
  // are not taken back out of `into`, so a caller that catches the error must not use the list as
  // complete.
  if (!holdsList(text)) throw json::ParseError(std::string(path) + " : pas une liste de mouvements");
}

std::vector<Transaction> decodeCycleFile(const std::string& path, std::string_view text) {
  std::vector<Transaction> records;
  records.reserve(text.size() / 240 + 4);
  appendCycleFile(path, text, records);
  return records;
}

// Keeps pointers to the entries of `files`, which must outlive this object and gain no entries
// meanwhile.
CycleFilesDecoding::CycleFilesDecoding(const VaultFiles& files, std::size_t shares) {
  for (const VaultFiles::Entry& e : files.entries())
    if (isCycleFilePath(e.first)) files_.push_back(&e);
  split(shares);
}

CycleFilesDecoding::CycleFilesDecoding(VaultFiles& files, std::size_t shares, ReleaseTexts)
    : CycleFilesDecoding(static_cast<const VaultFiles&>(files), shares) {
  // The same test over the same entries in the same order as files_, so release_[i] is the text of
  // *files_[i]; decodeShare relies on that to empty the file it has just read.
  for (VaultFiles::Entry& e : files.entries())
    if (isCycleFilePath(e.first)) release_.push_back(&e.second);
}

void CycleFilesDecoding::split(std::size_t shares) {
  std::size_t total = 0;
  for (const VaultFiles::Entry* f : files_) total += f->second.size();
  // At least one share exists even without cycle files, so decodeShare(0) is always valid, and
  // there are never more shares than files otherwise.
  shares = std::clamp<std::size_t>(shares, 1, std::max<std::size_t>(1, files_.size()));
  // Shares of about equal bytes, each a run of whole files in order. The first share's
  // list becomes the whole list: it is reserved for every record, the others for their
  // own; the estimate is generous, and memory reserved but never touched costs nothing.
  std::size_t from = 0, bytes = 0;
  for (std::size_t k = 1; k <= shares; ++k) {
    // Goals are cumulative. Three files of 4 bytes in two shares: the first goal is 12 * 1 / 2 =
    // 6, so share one takes two files (8 bytes) and share two the last. The last share ignores its
    // goal and takes all that is left, or empty files at the end would be dropped.
    std::size_t to = from, before = bytes, goal = total * k / shares;
    while (to < files_.size() && (k == shares || bytes < goal)) bytes += files_[to++]->second.size();
    shares_.push_back(Share{from, to, k == 1 ? total : bytes - before, {}, {}});
    from = to;
  }
}

// Touches only its own share and the files of that share, so different shares can run on different
// threads.
void CycleFilesDecoding::decodeShare(std::size_t k) {
  Share& share = shares_[k];
  share.records.reserve(share.reserveFor / 240 + 16);
  // Must follow the reserve directly, while the spare capacity is still untouched.
  preferLargePages(share.records);
  try {
    for (std::size_t i = share.from; i < share.to; ++i) {
      readCycleFile(*files_[i], share.records);
      // What is read is no longer needed, and the memory it frees holds the next records' texts.
      if (!release_.empty()) std::string().swap(*release_[i]);
    }
  } catch (...) {
    // Kept for join to raise on its caller's thread. The remaining files of this share are not
    // read.
    share.failure = std::current_exception();
  }
}

// Shares are checked in order and each stops at its first bad file, so the error raised is that of
// the first bad file in vault order, whichever thread met one first. The records are moved out, so
// this is for one call.
std::vector<Transaction> CycleFilesDecoding::join() {
  for (const Share& share : shares_)
    if (share.failure) std::rethrow_exception(share.failure);
  std::vector<std::vector<Transaction>*> parts;
  for (Share& share : shares_) parts.push_back(&share.records);
  return joinRecordLists(parts);
}

std::vector<Transaction> joinRecordLists(std::span<std::vector<Transaction>* const> parts) {
  if (parts.empty()) return {};
  // The first list becomes the result, so when its capacity covers the total its records do not
  // move again.
  std::vector<Transaction> records = std::move(*parts[0]);
  std::size_t count = records.size();
  for (std::size_t k = 1; k < parts.size(); ++k) count += parts[k]->size();
  if (records.capacity() < count) records.reserve(count);
  for (std::size_t k = 1; k < parts.size(); ++k) {
    std::vector<Transaction>& part = *parts[k];
    records.insert(records.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    // Frees each list as soon as it is emptied, before the next is moved.
    std::vector<Transaction>().swap(part);
  }
  return records;
}

StoreState decodeStore(const VaultFiles& files) {
  // Large vaults are read by two threads, each taking a contiguous half of the files.
  constexpr std::size_t kParallelFrom = 8u << 20;
  std::size_t total = 0;
  for (const VaultFiles::Entry& e : files.entries())
    if (isCycleFilePath(e.first)) total += e.second.size();
  bool twoThreads = total >= kParallelFrom && std::thread::hardware_concurrency() >= 2;
  CycleFilesDecoding cycles(files, twoThreads ? 2 : 1);
  // The number of shares is asked again because a single large cycle file leaves one share even
  // when two were wanted.
  if (cycles.shares() == 2)
    inTwoHalves([&] { cycles.decodeShare(0); }, [&] { cycles.decodeShare(1); });
  else
    cycles.decodeShare(0);
  return decodeStore(files, cycles);
}

StoreState decodeStore(const VaultFiles& files, CycleFilesDecoding& cycles) {
  return decodeStore(files, [&cycles] { return cycles.join(); });
}

// `cycleRecords` is called once, after the configuration is parsed, so a broken configuration is
// reported before a broken cycle file. Missing or empty files leave their part of the state at its
// default.
StoreState decodeStore(const VaultFiles& files, const std::function<std::vector<Transaction>()>& cycleRecords) {
  StoreState state;
  const std::string* marker = files.find(kMarkerPath);
  state.version = marker && !marker->empty() ? markerNumber(*marker) : 1;

  json::Value holder;
  if (const json::Value* config = parsed(files, kConfigPath, holder)) {
    const json::Value* updatedAt = config->find("updatedAt");
    state.configUpdatedAt = updatedAt && updatedAt->isString() ? updatedAt->asString() : std::string(kTimeZero);
    const json::Value* cibles = config->find("cibles");
    // Only "cibles" is carried over; the other members of the file are left out, and a missing one
    // reads as an empty object.
    state.config = BudgetConfig{json::Value(json::Object{{"cibles", cibles ? *cibles : json::Value(json::Object{})}})};
  }

  state.transactions = cycleRecords();

  if (const json::Value* hashes = parsed(files, kHashesPath, holder); hashes && hashes->isArray())
    state.importedHashes = std::move(holder.asArray());
  if (const json::Value* meta = parsed(files, kMetaPath, holder)) state.meta = storeMetaFromJson(*meta);
  if (const json::Value* reconcile = parsed(files, kReconcilePath, holder))
    state.reconcile = reconcileItemsFromJson(*reconcile);
  if (const json::Value* recurring = parsed(files, kRecurringPath, holder)) state.recurring = schedulesFromJson(*recurring);
  return state;
}

Migration migrateFiles(VaultFiles files) {
  const std::string* marker = files.find(kMarkerPath);
  // Read before `files` is moved or changed, since `marker` points into it. A missing marker
  // counts as 0 here but as version 1 in decodeStore. NaN fails the comparison below, so an
  // unreadable marker is replaced, while files of a later version come back unchanged.
  double version = marker ? markerNumber(*marker) : 0;
  if (version >= kVaultFormatVersion) return Migration{std::move(files), false};
  // The steps raise the files one version at a time. The only one, to version 1, leaves
  // them as they are, so none runs here (counting up from a marker such as "-1e300"
  // one by one would never end).
  files.set(kMarkerPath, std::to_string(kVaultFormatVersion));
  return Migration{std::move(files), true};
}

}  // namespace fendix
