/*
 * Packs statement lines into one text buffer plus an entry each, and rebuilds them on demand. Both
 * ways of adding append texts in the order label, key, date, leaving out what can be derived; the
 * entry's sizes and flags record what was left out, and the accessors work out their offsets from
 * them. Writers and accessors must therefore agree on that layout.
 */
#include "statement/statement_lines.h"

#include <limits>
#include <stdexcept>

#include "statement/huge_pages.h"

namespace fendix {
namespace {

// Entries keep sizes in 32 bits; a longer text throws rather than being cut to a wrong size.
std::uint32_t sizeOf(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("texte de relevé trop long");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

StatementLines::StatementLines(const std::vector<StatementLine>& lines) {
  std::size_t bytes = 0;
  // An upper bound: a date that its key starts with is counted here but not stored twice.
  for (const StatementLine& l : lines) bytes += l.libelle.size() + l.hash.size() + l.date.size();
  reserve(lines.size(), bytes);
  for (const StatementLine& l : lines) push_back(l);
}

std::string_view StatementLines::libelle(std::size_t i) const {
  const Entry& e = entries_[i];
  return std::string_view(text_).substr(e.at, e.libelleSize);
}

std::string StatementLines::hash(std::size_t i) const {
  const Entry& e = entries_[i];
  if (e.hashMade) return statementLineHash(date(i), e.montant, libelle(i));
  return std::string(std::string_view(text_).substr(e.at + e.libelleSize, e.hashSize));
}

std::string_view StatementLines::date(std::size_t i) const {
  const Entry& e = entries_[i];
  // With the 12-byte label "CB Carrefour" at 0 and the 30-byte key "2024-03-05|-12.50|cb
  // carrefour", the date is read at 12, inside the key; a key not starting with the date would put
  // it at 42.
  std::size_t at = e.dateInHash ? e.at + e.libelleSize : e.at + e.libelleSize + e.hashSize;
  return std::string_view(text_).substr(at, e.dateSize);
}

StatementLine StatementLines::operator[](std::size_t i) const {
  return {std::string(date(i)), montant(i), std::string(libelle(i)), hash(i)};
}

StatementLine StatementLines::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("StatementLines::at");
  return (*this)[i];
}

void StatementLines::reserve(std::size_t lines, std::size_t textBytes) {
  // Reserved memory that is never written costs nothing: large enough at once is cheaper
  // than growing, and huge pages make the part that is written cheap to fault in.
  entries_.reserve(lines);
  // Must follow the reservation, which settles the address and capacity passed here.
  adviseHugePages(entries_.data(), entries_.capacity() * sizeof(Entry));
  text_.reserve(textBytes);
  adviseHugePages(text_.data(), text_.capacity());
}

void StatementLines::push_back(const StatementLine& line) {
  // The offset is taken before the texts are appended, and a size that throws leaves the buffer
  // untouched. A key given with the line is kept as it is, even if empty or different from what
  // the fields would give.
  Entry e{text_.size(),      sizeOf(line.libelle.size()),       sizeOf(line.hash.size()), sizeOf(line.date.size()),
          /*hashMade=*/false, line.hash.starts_with(line.date), line.montant};
  text_.append(line.libelle).append(line.hash);
  if (!e.dateInHash) text_.append(line.date);
  entries_.push_back(e);
}

void StatementLines::add(std::string_view date, double montant, std::string_view libelle) {
  // The zero key size makes the date follow the label directly.
  Entry e{text_.size(), sizeOf(libelle.size()), 0, sizeOf(date.size()), /*hashMade=*/true, false, montant};
  text_.append(libelle).append(date);
  entries_.push_back(e);
}

std::vector<StatementLine> StatementLines::toVector() const {
  std::vector<StatementLine> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

bool operator==(const StatementLines& a, const StatementLines& b) {
  if (a.size() != b.size()) return false;
  // Compares what the accessors return, so a stored key equals the same key made on demand. The
  // key comes last because getting it builds a string.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.date(i) != b.date(i) || a.montant(i) != b.montant(i) || a.libelle(i) != b.libelle(i) ||
        a.hash(i) != b.hash(i))
      return false;
  return true;
}

bool operator==(const StatementLines& a, const std::vector<StatementLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.date(i) != b[i].date || a.montant(i) != b[i].montant || a.libelle(i) != b[i].libelle ||
        a.hash(i) != b[i].hash)
      return false;
  return true;
}

}  // namespace fendix
