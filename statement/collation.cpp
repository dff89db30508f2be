/*
 * Compares texts in a locale's order through ICU, and falls back to plain byte order when ICU
 * can't be used. The constructor also tests, through compare itself, whether digits and '-' sort
 * as bytes under that locale, so the collator has to be set up first. A separate function picks
 * the locale from the environment.
 */
#include "statement/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstdlib>

namespace fendix {

struct Collation::Impl {
  std::unique_ptr<icu::Collator> collator;
};

Collation::Collation(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  // Without a collator, compare uses byte order, under which the checks below all pass.
  if (U_FAILURE(status)) impl_->collator.reset();
  // Texts over '-' and the digits order as bytes when each character sorts after the
  // previous one and none of them is ignorable ("1-2" before "12", "-9" before "0").
  const char* ordered[] = {"-", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    if (compare(ordered[i], ordered[i + 1]) >= 0) digitsSortAsBytes_ = false;
  if (compare("1-2", "12") >= 0 || compare("-9", "0") >= 0) digitsSortAsBytes_ = false;
}

Collation::~Collation() = default;
// A moved-from object has no Impl, so compare must not be called on it.
Collation::Collation(Collation&&) noexcept = default;
Collation& Collation::operator=(Collation&&) noexcept = default;

int Collation::compare(std::string_view a, std::string_view b) const {
  constexpr std::size_t kIcuLimit = 0x7FFFFFFF;  // ICU counts in int32_t
  if (!impl_->collator || a.size() > kIcuLimit || b.size() > kIcuLimit) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return r;
}

std::string deviceLocale() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    // The first non-empty variable decides, even when it names no language: LC_ALL=C with
    // LANG=de_DE.UTF-8 gives "fr", while LANG alone would give "de_DE".
    if (locale.empty() || locale == "C" || locale == "POSIX") break;
    return locale;
  }
  return "fr";
}

}  // namespace fendix
