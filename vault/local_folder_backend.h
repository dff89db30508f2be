#pragma once
// A vault in a folder of the local file system, and the choice of that folder.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/file_memory.h"
#include "vault/folder_lock.h"
#include "vault/storage_backend.h"

namespace fendix {

struct StampCheck;

// Files are replaced atomically: the text goes to a temporary file in the same folder,
// which then takes the file's name, so a crash never leaves half a file. With
// `syncToDisk` the text reaches the disk before the rename, and the rename (and any
// folder made for the file) after it, so a power cut leaves the old or the new file and
// never undoes a write reported done; without it, only a crash of the process is covered.
// Temporary files a killed write left behind are removed by a later update. What it read
// of each file is remembered (FileMemory), so a synchronisation reads only what changed.
class LocalFolderBackend : public StorageBackend {
 public:
  // A file's stamp vouches for its text once the file has not changed for `settle`
  // (see FileMemory); tests shorten it to see stamps trusted.
  explicit LocalFolderBackend(std::string root, bool syncToDisk = true,
                              std::chrono::nanoseconds settle = std::chrono::seconds(2));

  const std::string& root() const { return root_; }
  std::string where() const override { return root_; }

  // The absolute path of a vault-relative one: the root, then the relative path's parts
  // (cut at "/"), joined with "/". On this system a backslash is an ordinary character of
  // a name, in the root as in a part. A path that could leave the folder (an empty part,
  // ".", "..", NUL inside a part) is refused.
  std::string join(std::string_view relative) const;

  Task<std::optional<std::string>> read(std::string path) override;
  Task<void> write(std::string path, std::string text) override;
  Task<std::vector<std::string>> list(std::string folder) override;
  Task<void> remove(std::string path) override;
  Task<bool> exists(std::string path) override;
  // Writers of this folder on this machine take turns (see lockFolder); the vault's own
  // temporary files left by killed writes (older than a few minutes) are removed. Where
  // no lock can be had, each write and removal of the turn first checks that the file is
  // still the one this backend read (or still absent when it read none), and fails with
  // FileChangedMeanwhile, writing nothing over it, when it is not.
  Task<std::unique_ptr<UpdateLock>> beginUpdate() override;
  // Files whose stamp (inode, size, times) is the one recorded with the caller's hash, and
  // settled, are not read; the others are read, and left without text when their text
  // hashes as the caller knew it.
  bool tellsChangedFiles() const override { return true; }
  Task<std::vector<ChangedFile>> readChanged(std::unordered_map<std::string, std::uint64_t> known) override;
  // Each file read into a buffer its file thread keeps, and its stamp remembered as
  // readChanged would.
  Task<void> visitFiles(std::vector<std::string> paths, std::vector<std::size_t> runs, FileVisitor visit) override;
  void setLockWait(LockWait wait) { lockWait_ = std::move(wait); }
  // As on a file system without locks (tests): no turn takes the lock.
  void setLocking(bool locking) { locking_ = locking; }

 private:
  std::optional<StampCheck> checkFor(const std::string& path) const;

  std::string root_;
  bool syncToDisk_;
  LockWait lockWait_;
  bool swept_ = false;  // leftovers of killed writes are looked for once per opening
  std::shared_ptr<FileMemory> memory_;  // shared with the file threads' work
  bool locking_ = true;
  std::shared_ptr<int> unlockedTurns_;  // turns held without the lock (engine thread only)
};

// Creates or replaces the file at the absolute `path` with `text` as the backend writes
// its files: whole or not at all. On the calling thread; fails with a French message.
void replaceFileAtomically(const std::string& path, std::string_view text, bool syncToDisk = true);

struct FolderDialogOptions {
  bool directory = true;
  bool multiple = false;
  std::string title;
};

// A yes/no question; empty labels leave the platform's own buttons.
struct FolderQuestion {
  std::string text;
  std::string yes;
  std::string no;
};

// The platform's folder dialog and the question that may follow it (native in the app,
// drawn by the page in browser mode, a fake in tests).
class FolderDialog {
 public:
  virtual ~FolderDialog() = default;
  // The chosen paths; empty when the user cancels.
  virtual Task<std::vector<std::string>> choose(FolderDialogOptions options) = 0;
  // true when the user answers yes.
  virtual Task<bool> confirm(FolderQuestion question) = 0;
};

// Asks for the vault folder ("Choisir (ou créer) le dossier de ton plan", one folder):
// its absolute path, or none when the user cancels or the dialog gives anything other
// than one path. A folder that already holds other files and no vault is given only
// once the user agrees to make the vault there (vaultInFilledFolder); an empty or
// missing folder, or a vault, is given at once. Fails as entriesBesideNoVault does.
Task<std::optional<std::string>> pickStoreFolder(std::shared_ptr<FolderDialog> dialog);

// The question before a vault is made in a folder holding `entries` files or folders:
// "Ce dossier contient déjà N fichiers. Y créer un coffre Fendix avec vos données actuelles ?"
FolderQuestion vaultInFilledFolder(std::size_t entries);

// The entries of a folder that holds no vault marker: 0 for a missing or empty folder,
// or a vault. Fails with a French message naming the folder when it cannot be read, and
// with one naming the file when the folder holds a file of a name the vault writes
// (config.json and the like), which a vault made there would replace.
std::size_t entriesBesideNoVault(const std::string& folder);

}  // namespace fendix
