/*
 * Moves a zoom level along one ascending table of steps and turns it into and out of the text kept
 * in the preference store. Both directions use std::to_chars and std::from_chars, which ignore the
 * locale, so the decimal point stays a dot.
 */
#include "shell/page_zoom.h"

#include <array>
#include <charconv>
#include <cmath>

namespace fendix::shell {
namespace {

// A browser's usual steps, from half size to three times.
constexpr std::array<double, 13> kSteps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr double kSame = 1e-6;

}  // namespace

double zoomIn(double level) {
  // From 1.1 the tolerance passes over 1.1 itself and gives 1.25; a level between steps, such as
  // 1.2, also lands on 1.25.
  for (double step : kSteps)
    if (step > level + kSame) return step;
  return kSteps.back();
}

double zoomOut(double level) {
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
    if (*it < level - kSame) return *it;
  return kSteps.front();
}

double zoomFromStored(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultZoom;
  double value = 0;
  const char* end = stored->data() + stored->size();
  auto [at, error] = std::from_chars(stored->data(), end, value);
  // The whole text must parse: "1.25x" yields 1.25 but stops before the end, so it counts as
  // unreadable.
  if (error != std::errc() || at != end) return kDefaultZoom;
  for (double step : kSteps)
    if (std::fabs(step - value) < kSame) return step;
  return kDefaultZoom;
}

double readZoom(PreferenceStore& store) {
  try {
    return zoomFromStored(store.get(kZoomKey));
  } catch (const std::exception&) {
    return kDefaultZoom;
  }
}

void saveZoom(PreferenceStore& store, double level) {
  if (std::fabs(level - kDefaultZoom) < kSame) {
    store.remove(kZoomKey);
    return;
  }
  std::array<char, 32> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), level);
  (void)error;  // 32 characters hold any double
  store.set(kZoomKey, std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

}  // namespace fendix::shell
