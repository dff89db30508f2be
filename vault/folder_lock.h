#pragma once
// Writers of one vault folder on this machine take turns: each holds an advisory lock
// (flock) on a file beside the marker from its read to the end of its write, so no
// writer writes over a file another has changed since it read it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "vault/storage_backend.h"

namespace fendix {

// The lock file, beside ".fendix". It holds nothing and is never removed (removing it
// would let two writers lock two different files).
inline constexpr std::string_view kLockFileName = ".fendix.lock";

// How long a writer waits for the one before it, and how often it looks.
struct LockWait {
  std::chrono::milliseconds limit{5000};
  std::chrono::milliseconds pause{20};
  // Waits between two looks; by default a timer on the caller's executor.
  std::function<Task<void>(std::chrono::milliseconds)> sleep;
};

// Takes the lock of `folder`, looking again after each pause until `wait.limit` has
// passed; then fails with "Coffre occupé : une autre écriture est en cours (<folder>)".
// Where no lock can be taken (a folder the user can only read, a lock file that is a
// symlink, a file system without locks) gives none: the caller's writes then check,
// before each rename, that the file is still the one they read (LocalFolderBackend).
Task<std::unique_ptr<UpdateLock>> lockFolder(std::string folder, LockWait wait);

}  // namespace fendix
