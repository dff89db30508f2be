#pragma once
// Where a vault lives: text files relative to the vault folder, reached asynchronously
// on the engine's io_context.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "vault/store_format.h"

namespace fendix {

template <typename T>
using Task = boost::asio::awaitable<T, boost::asio::any_io_executor>;

// Held by a writer from its read of the vault to the end of its write; dropping it lets
// the next writer in.
class UpdateLock {
 public:
  virtual ~UpdateLock() = default;
};

// A write that found a file changed since it was read, by a writer that did not take
// turns with this one: nothing of it was written over, and the caller reads the vault
// again, merges and tries once more.
class FileChangedMeanwhile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// How many times a writer reads again before it gives up with that error.
inline constexpr int kChangedMeanwhileTries = 50;

// A file of the vault as readChanged finds it: its text, or none when it still holds the
// text of the hash the caller knew.
struct ChangedFile {
  std::string path;
  std::uint64_t hash = 0;  // textHash of the file's text
  std::optional<std::string> text;
};

// Called with one file's text, valid only during the call, and its textHash.
using FileVisitor = std::function<void(std::size_t index, std::string_view text, std::uint64_t hash)>;

// Paths use "/" between a sub-folder and a file name ("meta.json", "cycles/2024-03.json").
// Every operation may fail with the backend's own error (an exception with its message).
// Coroutines take their arguments by value: they outlive the caller's expressions.
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // Where the vault is, as the user named it (a local folder's path); empty when it has
  // no such name.
  virtual std::string where() const { return {}; }

  // The file's text; none when the file does not exist.
  virtual Task<std::optional<std::string>> read(std::string path) = 0;
  // Creates or replaces the file, creating missing folders on the way.
  virtual Task<void> write(std::string path, std::string text) = 0;
  // Names of the files directly in the sub-folder (sub-folders left out); empty when the
  // sub-folder does not exist.
  virtual Task<std::vector<std::string>> list(std::string folder) = 0;
  // Removes the file; nothing happens when it does not exist.
  virtual Task<void> remove(std::string path) = 0;
  virtual Task<bool> exists(std::string path) = 0;

  // Called before a read that a write will follow: backends whose writers can take
  // turns give a lock held until the writer drops it; the others give none, and leave
  // concurrent writers to the merge. While it is held, a write or removal may fail with
  // FileChangedMeanwhile.
  virtual Task<std::unique_ptr<UpdateLock>> beginUpdate();

  // Backends that can fetch every file directly in the vault folder and in "cycles" in
  // one sweep say so here and override readAllFlat; a file whose content cannot be
  // fetched is left out.
  virtual bool offersReadAllFlat() const { return false; }
  virtual Task<VaultFiles> readAllFlat();

  // Backends that can tell which files changed since they last read them say so here
  // and override readChanged: the files readAll would read, in its order, each with the
  // hash of its text, and its text only when it differs from `known`'s hash for its path.
  // A file is left without text only when the backend is sure it holds that very text.
  virtual bool tellsChangedFiles() const { return false; }

  // Hands the text of each file of `paths` that exists to `visit`, once: the files of
  // each run [runs[k], runs[k + 1]) in order on one thread, the runs perhaps side by side;
  // the first failure is raised once every run has ended. Backends that can read a file
  // where it is decoded override it: the default reads the files concurrently through
  // read and visits them in order on the caller's thread.
  virtual Task<void> visitFiles(std::vector<std::string> paths, std::vector<std::size_t> runs, FileVisitor visit);
  virtual Task<std::vector<ChangedFile>> readChanged(std::unordered_map<std::string, std::uint64_t> known);
};

}  // namespace fendix
