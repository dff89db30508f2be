#pragma once
// What a store last read of its vault, file by file: the hash of each file's text and
// what it decodes to, so a synchronisation decodes and encodes only what changed.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vault/store_format.h"

namespace fendix {

struct KnownFile {
  std::uint64_t hash = 0;
  std::string text;  // the five fixed files only
  std::shared_ptr<const std::vector<Transaction>> records;  // cycle files only
  // The text is exactly the encoding of `records`: a group holding the same records needs
  // no encoding to know that the file is up to date.
  bool laidOut = false;
};

// The vault as a synchronisation reads it: every file in readAll's order.
struct VaultView {
  std::vector<std::pair<std::string, std::shared_ptr<const KnownFile>>> files;
  // The files whose text changed since the store last read or wrote them, with what the
  // store knew of them then (none for a new file); a file gone is among them.
  std::vector<std::pair<std::string, std::shared_ptr<const KnownFile>>> replaced;

  const KnownFile* find(std::string_view path) const;
  // The state of the five fixed files (no transactions), as decodeStore reads them.
  StoreState fixedState() const;
  // The records of the cycle files, in file order: the transactions a full read gives.
  std::vector<const Transaction*> records() const;
  // Whether the marker asks for the vault to be raised to the current format.
  bool needsRaising() const;
};

// Whether two records write the same text: same members, values and original form.
bool sameRecord(const Transaction& a, const Transaction& b);
bool sameRecords(const std::vector<Transaction>& file, std::span<const Transaction* const> group);

using VaultMemory = std::unordered_map<std::string, std::shared_ptr<const KnownFile>>;

}  // namespace fendix
