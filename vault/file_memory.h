#pragma once
// What a local vault backend remembers of each file it read: where the file stood on
// disk (inode, size, change times) and the hash of its text, so that a later read of a
// file that has not moved since can be spared.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fendix {

// The hash that stands for a file's text (64 bits, with the size beside it).
std::uint64_t textHash(std::string_view text);

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;  // ctime: moved by every change of the content, and by nobody's hand
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of what `st` describes.
FileStamp stampOf(const struct stat& st);
// The stamp of an open file; none when it cannot be read.
FileStamp stampOf(int fd);

class FileMemory {
 public:
  // A stamp is trusted only once the file had not changed for `settle` when it was
  // taken: a change within the same tick of the file system's clock (a second or two on
  // some file systems) leaves the stamp as it was, so such files are read again.
  explicit FileMemory(std::chrono::nanoseconds settle = std::chrono::seconds(2)) : settle_(settle) {}

  // The hash of the text `path` still holds when `now` shows the stamp recorded with it,
  // settled; none when the file has to be read.
  std::optional<std::uint64_t> unchangedHash(const std::string& path, const FileStamp& now) const;
  // The text of hash `hash` was read from the file while it had `stamp` (the same before
  // and after the read), at `takenNs` on the system clock.
  void remember(const std::string& path, const FileStamp& stamp, std::uint64_t hash, std::int64_t takenNs);
  void forget(const std::string& path);
  // The stamp the file had when it was last read whole, settled or not; none when it was
  // not read (or moved while it was).
  std::optional<FileStamp> recordedStamp(const std::string& path) const;

 private:
  struct Entry {
    FileStamp stamp;
    std::uint64_t hash;
    bool settled;
  };
  std::chrono::nanoseconds settle_;
  mutable std::mutex m_;  // the file threads read and record side by side
  std::unordered_map<std::string, Entry> entries_;
};

// The system clock in nanoseconds, the clock file times are taken on.
std::int64_t systemNowNs();

}  // namespace fendix
