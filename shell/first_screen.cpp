/*
 * Writes the first answers as JSON text and later matches a question against them. A stored view
 * is returned only if the day, the method and its parameters agree; otherwise the result is empty
 * and the caller has to get the answer elsewhere.
 */
#include "shell/first_screen.h"

#include "core/cycle_trends.h"
#include "shell/bridge_params.h"

namespace fendix::shell {

std::string firstScreenText(std::string_view today, const json::Value& dashboard,
                            const std::optional<FirstScreenTrends>& trends) {
  json::Object o{{"day", std::string(today)}, {"dashboard", dashboard}};
  if (trends)
    o.emplace_back("trends", json::Object{{"count", static_cast<double>(trends->count)}, {"view", trends->view}});
  return json::write(json::Value(std::move(o)));
}

std::optional<json::Value> firstScreenAnswer(const json::Value& stored, std::string_view method,
                                             const json::Value& params, std::string_view today) {
  const json::Value* day = stored.find("day");
  if (!day || !day->isString() || day->asString() != today) return std::nullopt;
  if (method == "dashboardView") {
    // Only the automatic cycle: the one the page shows at start.
    const json::Value* view = stored.find("dashboard");
    if (!view || !optionalText(params, "cycle").empty()) return std::nullopt;
    return *view;
  }
  if (method == "trendsView") {
    const json::Value* trends = stored.find("trends");
    const json::Value* count = trends ? trends->find("count") : nullptr;
    const json::Value* view = trends ? trends->find("view") : nullptr;
    std::size_t asked = optionalCount(params, "count");
    // An absent or zero count means kTrendCycles, so both sides compare as real counts: a view
    // stored for 6 cycles answers a request for 6, not one for 8. The type is checked before the
    // number is read.
    if (!count || !view || !count->isNumber() || count->asNumber() != static_cast<double>(asked ? asked : kTrendCycles))
      return std::nullopt;
    return *view;
  }
  return std::nullopt;
}

}  // namespace fendix::shell
