#pragma once
// Where a vault lives: text files relative to the vault folder, reached asynchronously
// on the engine's io_context.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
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

// A file of the vault as readChanged finds it: its text, or none when it still holds the
// text of the hash the caller knew.
struct ChangedFile {
  std::string path;
  std::uint64_t hash = 0;  // textHash of the file's text
  std::optional<std::string> text;
};

// Paths use "/" between a sub-folder and a file name ("meta.json", "cycles/2024-03.json").
// Every operation may fail with the backend's own error (an exception with its message).
// Coroutines take their arguments by value: they outlive the caller's expressions.
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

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
  // concurrent writers to the merge.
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
  virtual Task<std::vector<ChangedFile>> readChanged(std::unordered_map<std::string, std::uint64_t> known);
};

}  // namespace fendix
