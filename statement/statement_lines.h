#pragma once
// The lines read from a statement, stored compactly: every line's texts back to back in
// one buffer and a small fixed-size entry a line. A statement of a million lines then
// costs two large allocations instead of millions of small strings, which matters where
// fresh memory is slow. Lines come out as StatementLine values. A line added by its three
// fields gets its key (statementLineHash) when the key is asked for, not before: reading
// a statement mostly shows lines, and the key is a function of the fields.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "statement/statement_line.h"

namespace fendix {

class StatementLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = StatementLine;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = StatementLine;

    const_iterator() = default;
    const_iterator(const StatementLines* lines, std::size_t i) : lines_(lines), i_(i) {}
    StatementLine operator*() const { return (*lines_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    const StatementLines* lines_ = nullptr;
    std::size_t i_ = 0;
  };
  using value_type = StatementLine;
  using iterator = const_iterator;

  StatementLines() = default;
  StatementLines(const std::vector<StatementLine>& lines);  // NOLINT: a vector reads as its lines

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  std::string_view date(std::size_t i) const;
  double montant(std::size_t i) const { return entries_[i].montant; }
  std::string_view libelle(std::size_t i) const;
  std::string hash(std::size_t i) const;

  StatementLine operator[](std::size_t i) const;
  // Throws std::out_of_range past the last line.
  StatementLine at(std::size_t i) const;
  StatementLine front() const { return (*this)[0]; }
  StatementLine back() const { return (*this)[size() - 1]; }

  // Room for `lines` lines holding `textBytes` bytes of text in all, reserved at once.
  void reserve(std::size_t lines, std::size_t textBytes);
  void push_back(const StatementLine& line);
  // A line with the key statementLineHash gives it.
  void add(std::string_view date, double montant, std::string_view libelle);

  std::vector<StatementLine> toVector() const;
  operator std::vector<StatementLine>() const { return toVector(); }  // NOLINT: for callers that take a list

  friend bool operator==(const StatementLines& a, const StatementLines& b);
  friend bool operator==(const StatementLines& a, const std::vector<StatementLine>& b);

 private:
  // The line's texts lie at `at` in text_: its label, then its key unless it is made
  // from the fields, then its date unless the stored key starts with it.
  struct Entry {
    std::uint64_t at;
    std::uint32_t libelleSize;
    std::uint32_t hashSize;
    std::uint32_t dateSize;
    bool hashMade;    // no key stored: statementLineHash of the fields
    bool dateInHash;  // the date is the stored key's start
    double montant;
  };
  std::string text_;
  std::vector<Entry> entries_;
};

}  // namespace fendix
