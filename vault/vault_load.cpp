// A vault's load: each file read and decoded in one step on the file threads, and what
// was read remembered, so the first synchronisation reads only what changed since.

#include "vault/vault_store.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "vault/file_memory.h"
#include "vault/file_thread_shares.h"
#include "vault/process_memory.h"

namespace fendix {
namespace {

// Below this much cycle-file text, a hop to the file threads costs more than it saves.
constexpr std::size_t kSideBySideFrom = 1u << 20;
// Below this many cycle files, one run reads them all.
constexpr std::size_t kFilesPerRun = 64;
const std::size_t kFixedFiles = fixedFilePaths().size();

// decodeStore with the cycle files decoded side by side on the file threads, one share of
// files per thread; each text is freed once read, so the memory of the texts read first
// holds the records read next.
Task<StoreState> decodeOnFileThreads(VaultFiles files) {
  std::size_t bytes = 0;
  for (const VaultFiles::Entry& e : files.entries())
    if (isCycleFilePath(e.first)) bytes += e.second.size();
  std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  auto cycles = std::make_shared<CycleFilesDecoding>(files, bytes < kSideBySideFrom ? 1 : threads,
                                                     CycleFilesDecoding::ReleaseTexts{});
  if (cycles->shares() == 1) {
    cycles->decodeShare(0);
  } else {
    std::function<void(std::size_t, std::size_t)> decode = [cycles](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) cycles->decodeShare(k);
    };
    co_await inFileThreadShares(cycles->shares(), 1, std::move(decode));
  }
  co_return decodeStore(files, *cycles);
}

// What the visits of one load gather. Each run's records are read in file order into its
// own list; the first run's list is reserved for every record and takes the others'.
struct Loading {
  struct Run {
    std::vector<Transaction> records;
    std::exception_ptr failure;
  };
  std::vector<std::string> paths;  // the fixed files, then the cycle folder's
  std::vector<std::size_t> bounds;
  std::vector<Run> runs;
  std::vector<std::optional<std::string>> fixed;
  std::vector<std::shared_ptr<KnownFile>> known;  // by path, when the store remembers
  bool remember = false;

  void visit(std::size_t i, std::string_view text, std::uint64_t hash) {
    std::shared_ptr<KnownFile> file;
    if (remember) {
      file = std::make_shared<KnownFile>();
      file->hash = hash;
      known[i] = file;
    }
    if (i < kFixedFiles) {
      fixed[i].emplace(text);
      if (file) file->text = text;
      return;
    }
    if (!isCycleFilePath(paths[i])) return;
    std::size_t k = static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), i) - bounds.begin()) - 1;
    Run& run = runs[k];
    if (run.failure) return;
    if (run.records.capacity() == 0) {
      // The files are alike: the first one read tells how many records the run's (or, for
      // the first run, the whole vault's) files hold, generously; memory reserved and never
      // touched costs nothing.
      std::size_t files = k == 0 ? paths.size() - kFixedFiles : bounds[k + 1] - bounds[k];
      run.records.reserve(files * (text.size() / 200 + 8));
      preferLargePages(run.records);
    }
    std::size_t before = run.records.size();
    try {
      appendCycleFile(paths[i], text, run.records);
    } catch (...) {
      run.failure = std::current_exception();
      return;
    }
    if (file) {
      auto records = std::span<const Transaction>(run.records).subspan(before);
      file->records = std::make_shared<const std::vector<Transaction>>(records.begin(), records.end());
      // Known here, while the text is at hand, so that no round has to encode the file to
      // learn that it is up to date.
      file->laidOut = isLaidOutCycleFile(paths[i], text, records);
    }
  }

  // Every record in file order; the failure of the first file that failed, as a reading
  // in order gives it.
  std::vector<Transaction> join() {
    for (const Run& run : runs)
      if (run.failure) std::rethrow_exception(run.failure);
    std::vector<std::vector<Transaction>*> parts;
    for (Run& run : runs) parts.push_back(&run.records);
    return joinRecordLists(parts);
  }
};

}  // namespace

Task<StoreState> VaultStore::load() const { return load(false); }

// Remembering copies every record once more: only an opening that synchronises next pays it.
Task<StoreState> VaultStore::open() const { return load(backend_->tellsChangedFiles()); }

Task<StoreState> VaultStore::load(bool remember) const {
  auto loading = std::make_shared<Loading>();
  loading->paths = fixedFilePaths();
  for (std::string& name : co_await backend_->list(std::string(kCyclesFolder)))
    loading->paths.push_back(std::string(kCyclesFolder) + "/" + name);
  std::size_t count = loading->paths.size(), cycles = count - kFixedFiles;
  std::size_t runs = std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), cycles / kFilesPerRun),
                                             1, 4);
  for (std::size_t k = 0; k < runs; ++k) loading->bounds.push_back(k == 0 ? 0 : kFixedFiles + cycles * k / runs);
  loading->bounds.push_back(count);
  loading->runs.resize(runs);
  loading->fixed.resize(kFixedFiles);
  loading->remember = remember;
  if (loading->remember) loading->known.resize(count);
  FileVisitor visit = [loading](std::size_t i, std::string_view text, std::uint64_t hash) { loading->visit(i, text, hash); };
  co_await backend_->visitFiles(loading->paths, loading->bounds, std::move(visit));

  VaultFiles fixed;
  for (std::size_t i = 0; i < kFixedFiles; ++i)
    if (loading->fixed[i]) fixed.append(loading->paths[i], std::move(*loading->fixed[i]));
  // A vault to raise is written first: read again, in turn with other writers.
  if (migrateFiles(fixed).changed) co_return co_await decodeOnFileThreads(co_await loadFiles());

  StoreState state = decodeStore(fixed, [&loading] { return loading->join(); });
  if (loading->remember) {
    OpenedFiles opened;
    opened.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      if (loading->known[i]) opened.emplace_back(std::move(loading->paths[i]), std::move(loading->known[i]));
    indexOpenedVault(*rounds_, state.transactions, opened);
    VaultMemory memory;
    memory.reserve(count);
    for (auto& [path, file] : opened) memory.emplace(std::move(path), std::move(file));
    *memory_ = std::move(memory);
  }
  co_return state;
}

}  // namespace fendix
