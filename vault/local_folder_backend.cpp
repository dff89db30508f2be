#include "vault/local_folder_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/system_error_text.h"
#include "core/unicode_text.h"
#include "vault/file_threads.h"
#include "vault/file_thread_shares.h"

namespace fendix {
namespace asio = boost::asio;

// What a write without the folder's lock expects at the file's path: the file it read
// (its stamp) or, when it read none, no file.
struct StampCheck {
  std::optional<FileStamp> stamp;
};

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw std::runtime_error(std::string(what) + " : " + systemErrorText(error) + " (" + path + ")");
}

// Whether something exists at `path` (following links); other faults than absence fail.
bool pathExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  fail("Erreur d'accès", path, errno);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string readWhole(const std::string& path, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) fail("Erreur de lecture", path, errno);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Erreur de lecture", path, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

// A name no other writer picks: the file's name, hidden, with a random suffix that does
// not end in ".json" (a leftover is never read as a cycle file, and the next write of
// the vault removes it from "cycles").
std::string temporaryName(std::string_view finalName) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static std::atomic<unsigned> counter{0};
  static const int pid = static_cast<int>(::getpid());
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%d-%u-%016llx.tmp", pid, counter.fetch_add(1),
                static_cast<unsigned long long>(rng()));
  return "." + std::string(finalName) + suffix;
}

// Whether `name` is one temporaryName gives: "." + name + ".<pid>-<n>-<16 hex>.tmp".
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  std::string_view tag = name.substr(dot + 1);  // <pid>-<n>-<hex>
  std::size_t first = tag.find('-'), second = tag.find('-', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos || tag.size() - second - 1 != 16) return false;
  auto all = [](std::string_view s, const char* set) { return !s.empty() && s.find_first_not_of(set) == std::string_view::npos; };
  return all(tag.substr(0, first), "0123456789") && all(tag.substr(first + 1, second - first - 1), "0123456789") &&
         all(tag.substr(second + 1), "0123456789abcdef");
}

// Makes a change to the entries of `folder` (a name renamed or created in it) survive a
// power cut. File systems that cannot sync a folder say EINVAL: nothing more to do there.
void syncFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("Erreur d'écriture", folder, errno);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) fail("Erreur d'écriture", folder, errno);
}

void writeAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Erreur d'écriture", path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Just before the rename (or removal): the file must still be the one read. Another
// writer's rename in between gives it another inode and ctime.
void checkUnchanged(const std::string& path, const StampCheck* check) {
  if (!check) return;
  struct stat st {};
  bool present = ::lstat(path.c_str(), &st) == 0;
  if (!present && errno != ENOENT) fail("Erreur d'accès", path, errno);
  bool same = check->stamp ? present && stampOf(st) == *check->stamp : !present;
  if (!same) throw FileChangedMeanwhile("Fichier du coffre changé pendant l'écriture : " + path);
}

void replaceAtomically(const std::string& path, std::size_t nameAt, std::string_view text, bool syncToDisk,
                       const StampCheck* check) {
  std::string temp = path.substr(0, nameAt) + temporaryName(std::string_view(path).substr(nameAt));
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("Erreur d'écriture", path, errno);
  try {
    writeAll(fd.get(), text, path);
    if (syncToDisk && ::fdatasync(fd.get()) != 0) fail("Erreur d'écriture", path, errno);
    if (::close(fd.release()) != 0) fail("Erreur d'écriture", path, errno);
    checkUnchanged(path, check);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("Erreur d'écriture", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (syncToDisk) syncFolder(nameAt > 1 ? path.substr(0, nameAt - 1) : nameAt == 1 ? "/" : ".");
}

// Creates `folder` and its missing ancestors; with `syncToDisk`, each one made is also
// recorded on disk in its parent, so a file written into it next is not lost with it.
void makeFolders(const std::filesystem::path& folder, bool syncToDisk) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return;
  std::filesystem::path parent = folder.parent_path();
  if (parent != folder) makeFolders(parent, syncToDisk);
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST && std::filesystem::is_directory(folder, ec)) return;
    fail("Erreur de création du dossier", folder.string(), errno);
  }
  if (syncToDisk) syncFolder(parent.empty() ? "." : parent.string());
}

// A write killed between creating its temporary file and renaming it leaves that file.
// Those of the vault's own naming older than this are removed: no write takes so long.
constexpr std::chrono::minutes kLeftoverAge{10};

void removeLeftovers(const std::string& folder) {
  std::error_code ec;
  auto oldest = std::filesystem::file_time_type::clock::now() - kLeftoverAge;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isTemporaryName(it->path().filename().native())) continue;
    std::error_code statError;
    if (it->is_regular_file(statError) && it->last_write_time(statError) < oldest && !statError)
      std::filesystem::remove(it->path(), statError);
  }
}

}  // namespace

LocalFolderBackend::LocalFolderBackend(std::string root, bool syncToDisk, std::chrono::nanoseconds settle)
    : root_(std::move(root)),
      syncToDisk_(syncToDisk),
      memory_(std::make_shared<FileMemory>(settle)),
      unlockedTurns_(std::make_shared<int>(0)) {}

// Built as a string, not a std::filesystem::path (the same result, without its work):
// a synchronisation joins every file name of the vault.
std::string LocalFolderBackend::join(std::string_view relative) const {
  std::string out;
  out.reserve(root_.size() + relative.size() + 1);
  out = root_;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    std::string_view part = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      throw std::runtime_error("Chemin refusé hors du coffre : " + std::string(relative));
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

namespace {

// The vault's "cycles" must be a folder of its own: a symlink there would send the
// vault's reads and writes elsewhere. Absent is fine (no cycle written yet).
void requireOwnFolder(const std::string& cycles) {
  struct stat st {};
  if (::lstat(cycles.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail("Erreur d'accès", cycles, errno);
  }
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("cycles/ n'est pas un dossier du coffre");
}

// The file's stamp is remembered as readChanged does: a write without the lock checks it.
std::optional<std::string> readFile(const std::string& relative, const std::string& full, FileMemory& memory) {
  if (!pathExists(full)) return std::nullopt;
  FileDescriptor fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;  // removed since
    fail("Erreur de lecture", full, errno);
  }
  std::int64_t taken = systemNowNs();
  FileStamp before = stampOf(fd.get());
  std::string bytes = readWhole(full, fd.get());
  if (needsUtf8Decoding(bytes)) bytes = decodeUtf8(bytes);
  if (before == stampOf(fd.get()))
    memory.remember(relative, before, textHash(bytes), taken);
  else
    memory.forget(relative);
  return bytes;
}

void writeFile(const std::string& full, const std::string& text, bool syncToDisk, const std::optional<StampCheck>& check,
               const std::string& cycles) {
  if (!cycles.empty()) requireOwnFolder(cycles);
  std::size_t cut = full.rfind('/');
  if (cut != std::string::npos && cut > 0) makeFolders(full.substr(0, cut), syncToDisk);
  replaceAtomically(full, cut == std::string::npos ? 0 : cut + 1, text, syncToDisk, check ? &*check : nullptr);
}

std::vector<std::string> listFiles(const std::string& full, bool isCycles) {
  if (isCycles) requireOwnFolder(full);
  std::vector<std::string> names;
  if (!pathExists(full)) return names;
  DIR* dir = ::opendir(full.c_str());
  if (!dir) fail("Erreur de lecture du dossier", full, errno);
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFile = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      isFile = ::stat((full + '/' + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (isFile) names.emplace_back(name);
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) fail("Erreur de lecture du dossier", full, error);
  return names;
}

void removeFile(const std::string& full, const std::optional<StampCheck>& check) {
  checkUnchanged(full, check ? &*check : nullptr);
  if (pathExists(full) && std::remove(full.c_str()) != 0 && errno != ENOENT) fail("Erreur de suppression", full, errno);
}

}  // namespace

void replaceFileAtomically(const std::string& path, std::string_view text, bool syncToDisk) {
  std::size_t cut = path.rfind('/');
  replaceAtomically(path, cut == std::string::npos ? 0 : cut + 1, text, syncToDisk, nullptr);
}

Task<std::optional<std::string>> LocalFolderBackend::read(std::string path) {
  std::string full = join(path);
  return onFileThreads<std::optional<std::string>>(
      [path = std::move(path), full = std::move(full), memory = memory_] { return readFile(path, full, *memory); });
}

std::optional<StampCheck> LocalFolderBackend::checkFor(const std::string& path) const {
  if (*unlockedTurns_ == 0) return std::nullopt;
  return StampCheck{memory_->recordedStamp(path)};
}

// A file this backend writes is read again before it is trusted: the text written is
// the writer's, and the stamp it leaves is too fresh to vouch for it.
Task<void> LocalFolderBackend::write(std::string path, std::string text) {
  std::optional<StampCheck> check = checkFor(path);
  memory_->forget(path);
  std::string cycles = path.starts_with(std::string(kCyclesFolder) + "/") ? join(kCyclesFolder) : std::string();
  return onFileThreads<void>(
      std::bind(writeFile, join(path), std::move(text), syncToDisk_, std::move(check), std::move(cycles)));
}

Task<std::vector<std::string>> LocalFolderBackend::list(std::string folder) {
  return onFileThreads<std::vector<std::string>>(std::bind(listFiles, join(folder), folder == kCyclesFolder));
}

Task<void> LocalFolderBackend::remove(std::string path) {
  std::optional<StampCheck> check = checkFor(path);
  memory_->forget(path);
  return onFileThreads<void>(std::bind(removeFile, join(path), std::move(check)));
}

Task<bool> LocalFolderBackend::exists(std::string path) { return onFileThreads<bool>(std::bind(pathExists, join(path))); }

namespace {

// One file of readChanged: none when it does not exist; its text only when the memory
// cannot vouch that it still holds the text of `known`.
std::optional<ChangedFile> checkFile(const std::string& relative, const std::string& full,
                                     std::optional<std::uint64_t> known, FileMemory& memory) {
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail("Erreur d'accès", full, errno);
  }
  if (known) {
    FileStamp now{st.st_dev, st.st_ino, st.st_size,
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                  static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    if (memory.unchangedHash(relative, now) == known) return ChangedFile{relative, *known, std::nullopt};
  }
  std::int64_t taken = systemNowNs();
  FileDescriptor fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;  // removed since the stat
    fail("Erreur de lecture", full, errno);
  }
  FileStamp before = stampOf(fd.get());
  std::string bytes = readWhole(full, fd.get());
  FileStamp after = stampOf(fd.get());
  if (needsUtf8Decoding(bytes)) bytes = decodeUtf8(bytes);
  std::uint64_t hash = textHash(bytes);
  // A file that moved while it was read is read again next time.
  if (before == after)
    memory.remember(relative, before, hash, taken);
  else
    memory.forget(relative);
  if (known == hash) return ChangedFile{relative, hash, std::nullopt};
  return ChangedFile{relative, hash, std::move(bytes)};
}

}  // namespace

Task<std::vector<ChangedFile>> LocalFolderBackend::readChanged(std::unordered_map<std::string, std::uint64_t> known) {
  std::vector<std::string> paths = fixedFilePaths();
  for (std::string& name : co_await list(std::string(kCyclesFolder)))
    paths.push_back(std::string(kCyclesFolder) + "/" + name);
  std::vector<std::string> full;
  full.reserve(paths.size());
  for (const std::string& p : paths) full.push_back(join(p));
  std::vector<std::optional<ChangedFile>> found(paths.size());
  std::shared_ptr<FileMemory> memory = memory_;
  // Named std::function, not a lambda converted in the co_await: see inFileThreadShares.
  std::function<void(std::size_t, std::size_t)> check = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      auto it = known.find(paths[i]);
      found[i] = checkFile(paths[i], full[i], it == known.end() ? std::nullopt : std::optional(it->second), *memory);
    }
  };
  co_await inFileThreadShares(paths.size(), 64, std::move(check));
  std::vector<ChangedFile> files;
  files.reserve(found.size());
  for (std::optional<ChangedFile>& f : found)
    if (f) files.push_back(std::move(*f));
  co_return files;
}

namespace {

// One file of visitFiles: one open, one fstat, reads into this thread's buffer (which
// keeps its pages from file to file), one close. The stamp is remembered unless the
// file's size moved while it was read.
void visitFile(std::size_t index, const std::string& relative, const std::string& full, FileMemory& memory,
               const FileVisitor& visit) {
  thread_local std::string buffer;
  std::int64_t taken = systemNowNs();
  FileDescriptor fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail("Erreur de lecture", full, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("Erreur de lecture", full, errno);
  std::size_t expected = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
  // One byte more than the size: a read that fills it means the file grew meanwhile.
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2 + 4096);
    ssize_t n = ::read(fd.get(), buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Erreur de lecture", full, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd.release());
  std::string_view text(buffer.data(), used);
  std::string decoded;
  if (needsUtf8Decoding(text)) {
    decoded = decodeUtf8(text);
    text = decoded;
  }
  std::uint64_t hash = textHash(text);
  if (used == expected)
    memory.remember(relative, stampOf(st), hash, taken);
  else
    memory.forget(relative);
  visit(index, text, hash);
}

}  // namespace

Task<void> LocalFolderBackend::visitFiles(std::vector<std::string> paths, std::vector<std::size_t> runs,
                                          FileVisitor visit) {
  std::vector<std::string> full;
  full.reserve(paths.size());
  for (const std::string& p : paths) full.push_back(join(p));
  std::shared_ptr<FileMemory> memory = memory_;
  std::size_t count = runs.empty() ? 0 : runs.size() - 1;
  // Named std::function, not a lambda converted in the co_await: see inFileThreadShares.
  std::function<void(std::size_t, std::size_t)> work = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      for (std::size_t i = runs[k]; i < runs[k + 1]; ++i) visitFile(i, paths[i], full[i], *memory, visit);
  };
  co_await inFileThreadShares(count, 1, std::move(work));
}

namespace {
// Best effort: a leftover that cannot be removed now is tried again at the next update.
void removeVaultLeftovers(const std::string& root) {
  removeLeftovers(root);
  removeLeftovers(root + "/" + std::string(kCyclesFolder));
}
}  // namespace

namespace {
// A turn taken without the lock: while it lasts, the backend's writes check their files.
class UnlockedTurn : public UpdateLock {
 public:
  explicit UnlockedTurn(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
  ~UnlockedTurn() override { --*count_; }
  UnlockedTurn(const UnlockedTurn&) = delete;
  UnlockedTurn& operator=(const UnlockedTurn&) = delete;

 private:
  std::shared_ptr<int> count_;
};
}  // namespace

Task<std::unique_ptr<UpdateLock>> LocalFolderBackend::beginUpdate() {
  std::unique_ptr<UpdateLock> lock;
  if (locking_) lock = co_await lockFolder(root_, lockWait_);
  if (!lock) lock = std::make_unique<UnlockedTurn>(unlockedTurns_);
  // In turn with this machine's writers, none of whose files is half written now. Once per
  // opening: listing a thousand cycle files at every write would cost every change.
  if (!swept_) {
    co_await onFileThreads<void>(std::bind(removeVaultLeftovers, root_));
    swept_ = true;
  }
  co_return lock;
}

asio::thread_pool& fileThreads() {
  static asio::thread_pool pool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
  return pool;
}

}  // namespace fendix
