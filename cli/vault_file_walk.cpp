/*
 * Lists a vault folder's files, then reads and decodes its cycle files in batches of at most 96,
 * with a helper thread sharing each larger batch with the calling thread. readVaultOutline goes
 * through the folder backend and yields paths that can be passed to forEachCycleFile, which opens
 * the files directly. Each file has its own slot for records and errors alike, and only the
 * calling thread hands results over, in path order, once the helper has been joined.
 */
#include "cli/vault_file_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/system_error_text.h"
#include "core/unicode_text.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"

namespace fendix::cli {
namespace {

// Files decoded between two hand-overs: enough to keep two threads busy, few enough that
// a batch's records stay a few megabytes.
constexpr std::size_t kBatchFiles = 96;

// The error number is an argument because closing the file or building the message may change
// errno.
[[noreturn]] void readFailure(const std::string& full, int error) {
  throw std::runtime_error("Erreur de lecture : " + systemErrorText(error) + " (" + full + ")");
}

// The bytes of `full` into `bytes`, whose memory is reused from file to file; false when
// the file no longer exists.
bool readInto(const std::string& full, std::string& bytes) {
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    readFailure(full, errno);
  }
  struct stat st {};
  std::size_t used = 0;
  int error = 0;
  if (::fstat(fd, &st) != 0) error = errno;
  // The extra byte leaves room for the read that finds the end: a 100-byte file gets 101 bytes, so
  // that read needs no larger buffer. The size is only a starting point, and a file that grows
  // meanwhile is still read to its end.
  bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  while (error == 0) {
    // With no room left, read would be asked for 0 bytes and return 0, which the loop takes for
    // the end of the file.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error != 0) readFailure(full, error);
  bytes.resize(used);
  return true;
}

struct Slot {
  CycleFileRead read;
  bool present = false;
  std::exception_ptr readError;
};

// Nothing may escape from here, since an exception leaving the helper thread would end the
// program. A failed read goes to readError and stops the walk later; a failed decode goes to
// read.decodeError and still reaches `take`.
void readSlot(const std::string& folder, Slot& slot, std::string& bytes) {
  try {
    slot.present = readInto(folder + "/" + slot.read.path, bytes);
    if (!slot.present) return;
    std::string_view text = bytes;
    // Declared outside the branch because `text` may view it until decodeCycleFile returns.
    std::string decoded;
    if (needsUtf8Decoding(text)) text = decoded = decodeUtf8(text);
    try {
      slot.read.records = decodeCycleFile(slot.read.path, text);
    } catch (...) {
      slot.read.decodeError = std::current_exception();
    }
  } catch (...) {
    slot.readError = std::current_exception();
  }
}

}  // namespace

VaultOutline readVaultOutline(const std::string& folder) {
  auto backend = std::make_shared<LocalFolderBackend>(folder);
  VaultOutline outline;
  for (const std::string& path : fixedFilePaths())
    if (std::optional<std::string> text = runToEnd(backend->read(std::string(path))))
      outline.fixedFiles.append(std::string(path), std::move(*text));
  for (std::string& name : runToEnd(backend->list(std::string(kCyclesFolder))))
    outline.cyclePaths.push_back(std::string(kCyclesFolder) + "/" + name);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::path(folder) / kCyclesFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string path = std::string(kCyclesFolder) + "/" + it->path().filename().string();
    std::error_code typeError;
    if (isCycleFilePath(path) && !it->is_regular_file(typeError)) outline.notFiles.push_back(path);
  }
  std::sort(outline.notFiles.begin(), outline.notFiles.end());
  return outline;
}

void forEachCycleFile(const std::string& folder, const std::vector<std::string>& paths,
                      const std::function<void(CycleFileRead&)>& take) {
  std::vector<std::string> cyclePaths;
  for (const std::string& p : paths)
    if (isCycleFilePath(p)) cyclePaths.push_back(p);
  std::string ownBytes, helperBytes;  // each thread's read buffer, kept across batches
  std::vector<Slot> slots;
  for (std::size_t from = 0; from < cyclePaths.size(); from += kBatchFiles) {
    std::size_t count = std::min(kBatchFiles, cyclePaths.size() - from);
    // Clearing first resets every slot; resize alone would keep the previous batch's records and
    // flags.
    slots.clear();
    slots.resize(count);
    for (std::size_t i = 0; i < count; ++i) slots[i].read.path = cyclePaths[from + i];
    std::atomic<std::size_t> next{0};
    auto work = [&](std::string& bytes) {
      // fetch_add gives each index to one thread only, so slots need no lock.
      for (std::size_t i; (i = next.fetch_add(1)) < count;) readSlot(folder, slots[i], bytes);
    };
    if (count > 1) {
      std::thread helper(work, std::ref(helperBytes));
      work(ownBytes);
      helper.join();
    } else {
      work(ownBytes);
    }
    for (Slot& slot : slots) {
      // The first failure in path order wins, after the files before it have been handed over.
      if (slot.readError) std::rethrow_exception(slot.readError);
      if (slot.present) take(slot.read);
    }
  }
}

}  // namespace fendix::cli
