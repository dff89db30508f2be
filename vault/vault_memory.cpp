/*
 * Reads out a vault view and decides whether records are equal enough to spare an encoding. Fixed
 * files are decoded from their text at each call, while cycle records are lent as pointers into
 * the lists the files share. The comparisons are strict: in VaultStore::writeOver, a false answer
 * only leads to encoding the group and comparing hashes.
 */
#include "vault/vault_memory.h"

#include <cstring>

namespace fendix {

const KnownFile* VaultView::find(std::string_view path) const {
  for (const auto& [p, f] : files)
    if (p == path) return f.get();
  return nullptr;
}

StoreState VaultView::fixedState() const {
  VaultFiles fixed;
  for (const auto& [path, file] : files)
    if (!path.starts_with("cycles/")) fixed.append(path, file->text);
  return decodeStore(fixed);
}

// The pointers are borrowed: they dangle once the last owner of a file's list lets it go.
std::vector<const Transaction*> VaultView::records() const {
  std::size_t total = 0;
  for (const auto& [path, file] : files)
    if (file->records) total += file->records->size();
  std::vector<const Transaction*> out;
  out.reserve(total);
  for (const auto& [path, file] : files)
    if (file->records)
      for (const Transaction& t : *file->records) out.push_back(&t);
  return out;
}

bool VaultView::needsRaising() const {
  const KnownFile* marker = find(kMarkerPath);
  // A NaN would fail >= too, and so count as a vault to raise.
  return !marker || !(markerNumber(marker->text) >= kVaultFormatVersion);
}

namespace {

bool sameValue(const std::unique_ptr<json::Value>& a, const std::unique_ptr<json::Value>& b) {
  // Null equals only null; past this line both can be dereferenced.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool sameOriginal(const std::shared_ptr<const Transaction::Original>& a,
                  const std::shared_ptr<const Transaction::Original>& b) {
  // Two records sharing one original, or both without one, are settled by the pointer alone.
  if (a == b) return true;
  if (!a || !b) return false;
  if (!sameValue(a->notAnObject, b->notAnObject) || a->members.size() != b->members.size()) return false;
  // Compared by position: members a, b against b, a count as different.
  for (std::size_t i = 0; i < a->members.size(); ++i)
    if (a->members[i].first != b->members[i].first || !sameValue(a->members[i].second, b->members[i].second))
      return false;
  return true;
}

}  // namespace

bool sameRecord(const Transaction& a, const Transaction& b) {
  // Bits, not values: -0 and 0, or two NaNs, are told apart here and left to the text.
  return a.present == b.present && std::memcmp(&a.montant, &b.montant, sizeof a.montant) == 0 &&
         a.reconciled == b.reconciled && a.id == b.id && a.updatedAt == b.updatedAt && a.date == b.date &&
         a.cycle == b.cycle && a.description == b.description && a.panier == b.panier &&
         a.sousCategorie == b.sousCategorie && a.deletedAt == b.deletedAt && sameOriginal(a.original, b.original);
}

bool sameRecords(const std::vector<Transaction>& file, std::span<const Transaction* const> group) {
  // Equal sizes keep i in range for both lists.
  if (file.size() != group.size()) return false;
  for (std::size_t i = 0; i < file.size(); ++i)
    if (!sameRecord(file[i], *group[i])) return false;
  return true;
}

}  // namespace fendix
