#include "vault/file_memory.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace fendix {

std::uint64_t textHash(std::string_view text) {
  // libstdc++'s string hash is a 64-bit MurmurHash over the bytes; the size goes in too.
  return std::hash<std::string_view>{}(text) ^ (static_cast<std::uint64_t>(text.size()) * 0x9E3779B97F4A7C15ULL);
}

FileStamp stampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

FileStamp stampOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileStamp{};
  return stampOf(st);
}

std::int64_t systemNowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::optional<std::uint64_t> FileMemory::unchangedHash(const std::string& path, const FileStamp& now) const {
  std::lock_guard lock(m_);
  auto it = entries_.find(path);
  if (it == entries_.end() || !it->second.settled || !(it->second.stamp == now)) return std::nullopt;
  return it->second.hash;
}

void FileMemory::remember(const std::string& path, const FileStamp& stamp, std::uint64_t hash, std::int64_t takenNs) {
  // Times ahead of the clock (another machine's, a file system that keeps none) are
  // never settled: such files are read every time.
  std::int64_t latest = std::max(stamp.modifiedNs, stamp.changedNs);
  bool settled = latest <= takenNs - settle_.count();
  std::lock_guard lock(m_);
  entries_[path] = Entry{stamp, hash, settled};
}

void FileMemory::forget(const std::string& path) {
  std::lock_guard lock(m_);
  entries_.erase(path);
}

std::optional<FileStamp> FileMemory::recordedStamp(const std::string& path) const {
  std::lock_guard lock(m_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second.stamp;
}

}  // namespace fendix
