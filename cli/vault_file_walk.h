#pragma once
// Commands that only read a vault (check, export) go through its cycle files a batch at
// a time: the texts and the records of a whole large vault are never in memory at once.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "vault/store_format.h"

namespace fendix::cli {

// The vault in `folder` as readAll finds it: the files beside the cycle files (marker,
// meta, config, hashes, findings; those that exist), and the paths of the cycle folder's
// files ("cycles/<name>") in readAll's order, not yet read.
struct VaultOutline {
  VaultFiles fixedFiles;
  std::vector<std::string> cyclePaths;
  // Cycle file names in "cycles" held by something other than a file (a folder, say):
  // readAll leaves them out, and a write of that cycle fails.
  std::vector<std::string> notFiles;
};
VaultOutline readVaultOutline(const std::string& folder);

// One cycle file, read and decoded.
struct CycleFileRead {
  std::string path;
  std::vector<Transaction> records;
  std::exception_ptr decodeError;  // the file is no readable cycle file: as decodeStore fails
};

// Reads and decodes the files of `paths` that are cycle files, two at a time, and hands
// each to `take` in the order of `paths`. A file gone since it was listed is left out, as
// readAll leaves it out; a file that cannot be read throws readAll's error.
void forEachCycleFile(const std::string& folder, const std::vector<std::string>& paths,
                      const std::function<void(CycleFileRead&)>& take);

}  // namespace fendix::cli
