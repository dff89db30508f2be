#include "vault/local_folder_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/unicode_text.h"
#include "vault/file_threads.h"

namespace fendix {
namespace asio = boost::asio;
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw std::runtime_error(std::string(what) + " : " + std::strerror(error) + " (" + path + ")");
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

std::string readWhole(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("Erreur de lecture", path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) fail("Erreur de lecture", path, errno);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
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

void replaceAtomically(const std::string& path, std::size_t nameAt, std::string_view text, bool syncToDisk) {
  std::string temp = path.substr(0, nameAt) + temporaryName(std::string_view(path).substr(nameAt));
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("Erreur d'écriture", path, errno);
  try {
    writeAll(fd.get(), text, path);
    if (syncToDisk && ::fdatasync(fd.get()) != 0) fail("Erreur d'écriture", path, errno);
    if (::close(fd.release()) != 0) fail("Erreur d'écriture", path, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("Erreur d'écriture", path, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace

LocalFolderBackend::LocalFolderBackend(std::string root, bool syncToDisk)
    : root_(std::move(root)), syncToDisk_(syncToDisk) {}

std::string LocalFolderBackend::join(std::string_view relative) const {
  std::filesystem::path out(root_);
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    std::string_view part = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      throw std::runtime_error("Chemin refusé hors du coffre : " + std::string(relative));
    out /= part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out.string();
}

namespace {

std::optional<std::string> readFile(const std::string& full) {
  if (!pathExists(full)) return std::nullopt;
  std::string bytes = readWhole(full);
  if (needsUtf8Decoding(bytes)) bytes = decodeUtf8(bytes);
  return bytes;
}

void writeFile(const std::string& full, const std::string& text, bool syncToDisk) {
  std::size_t cut = full.rfind('/');
  if (cut != std::string::npos && cut > 0) {
    std::error_code ec;
    std::filesystem::create_directories(full.substr(0, cut), ec);
    if (ec) fail("Erreur de création du dossier", full.substr(0, cut), ec.value());
  }
  replaceAtomically(full, cut == std::string::npos ? 0 : cut + 1, text, syncToDisk);
}

std::vector<std::string> listFiles(const std::string& full) {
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

void removeFile(const std::string& full) {
  if (pathExists(full) && std::remove(full.c_str()) != 0 && errno != ENOENT) fail("Erreur de suppression", full, errno);
}

}  // namespace

Task<std::optional<std::string>> LocalFolderBackend::read(std::string path) {
  return onFileThreads<std::optional<std::string>>(std::bind(readFile, join(path)));
}

Task<void> LocalFolderBackend::write(std::string path, std::string text) {
  return onFileThreads<void>(std::bind(writeFile, join(path), std::move(text), syncToDisk_));
}

Task<std::vector<std::string>> LocalFolderBackend::list(std::string folder) {
  return onFileThreads<std::vector<std::string>>(std::bind(listFiles, join(folder)));
}

Task<void> LocalFolderBackend::remove(std::string path) { return onFileThreads<void>(std::bind(removeFile, join(path))); }

Task<bool> LocalFolderBackend::exists(std::string path) { return onFileThreads<bool>(std::bind(pathExists, join(path))); }

asio::thread_pool& fileThreads() {
  static asio::thread_pool pool(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
  return pool;
}

Task<std::optional<std::string>> pickStoreFolder(std::shared_ptr<FolderDialog> dialog) {
  FolderDialogOptions options;
  options.directory = true;
  options.multiple = false;
  options.title = "Choisir (ou créer) le dossier de ton plan";
  std::vector<std::string> chosen = co_await dialog->choose(options);
  if (chosen.size() != 1) co_return std::nullopt;
  co_return chosen.front();
}

}  // namespace fendix
