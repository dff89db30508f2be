#pragma once
// Alphabetical order of texts in a language (ICU collation).

#include <memory>
#include <string>
#include <string_view>

namespace fendix {

class Collation {
 public:
  // `locale` is an ICU locale name ("fr", "en_US"); an unknown one falls back to ICU's
  // root order, and where ICU has no collator at all texts compare by their bytes.
  explicit Collation(const std::string& locale);
  ~Collation();
  Collation(Collation&&) noexcept;
  Collation& operator=(Collation&&) noexcept;

  // Negative, 0 or positive as `a` sorts before, with or after `b` (UTF-8 texts).
  int compare(std::string_view a, std::string_view b) const;

  // True when texts made only of ASCII digits and '-' sort in this order exactly as
  // their bytes do (so such texts, dates among them, can be compared without ICU).
  bool digitsSortAsBytes() const { return digitsSortAsBytes_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool digitsSortAsBytes_ = true;
};

// The device's language for collation, from LC_ALL, LC_COLLATE or LANG ("fr_FR.UTF-8"
// gives "fr_FR"); "fr" when none is set or the setting is "C" or "POSIX".
std::string deviceLocale();

}  // namespace fendix
