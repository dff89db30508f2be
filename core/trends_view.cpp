/*
 * Turns the latest cycles' statistics into a JSON view for a chart, with the numbers to plot next
 * to their finished texts and colour tokens. trendsView gets the CycleStats from cycleTrends,
 * sizes the grids over all of them, then writes one entry per cycle and a mean cycle. Plotted
 * percentages pass through limited in both the grid sizing and the entries, so points stay within
 * the range the axes were sized for, while the texts keep the unclamped figures. basketJson serves
 * single cycles and the mean alike, and nothing is kept between calls.
 */
#include "core/trends_view.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/cycles.h"
#include "core/income_shares.h"
#include "core/ledger_views.h"
#include "core/money_format.h"

namespace fendix {
namespace {

constexpr std::string_view kIncomeColor = "--color-positive";
constexpr std::string_view kExpensesColor = "--color-negative";
constexpr std::string_view kRateColor = "--color-accent";

// A rate or share far out of range (a cycle with almost no income) would flatten
// every other point: the axes stop here and such points are drawn at the edge.
constexpr double kPercentLimit = 200;

json::Value figure(std::string text, std::string_view color) {
  return json::Object{{"text", std::move(text)}, {"color", color}};
}

// The smallest of 1, 2, 2.5, 5 × 10ⁿ that is at least `rough`.
double niceStep(double rough) {
  // Zero, negative, NaN and infinite input all give 1, as the logarithm below needs a positive
  // finite number.
  if (!(rough > 0) || !std::isfinite(rough)) return 1;
  double power = std::pow(10, std::floor(std::log10(rough)));
  // For 30 the power is 10, and 10, 20 and 25 fall short, so the step is 50. The tiny tolerance
  // keeps a value that rounding pushed a hair above 50 from jumping to 100.
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * power >= rough * (1 - 1e-12)) return m * power;
  return 10 * power;
}

// NaN and infinities become 0, since clamp alone would let NaN through to the axis bounds.
double limited(double pct) { return std::isfinite(pct) ? std::clamp(pct, -kPercentLimit, kPercentLimit) : 0; }

// Grid lines at k × step for k in [low, high].
struct Grid {
  double step;
  long long low, high;
};

template <typename Text>
json::Value axisJson(const Grid& g, Text text) {
  json::Array ticks;
  // Both ends are included, so min and max each fall on a tick. Multiplying k by the step, rather
  // than adding steps up, keeps rounding errors from piling up and makes the zero tick exactly 0.
  for (long long k = g.low; k <= g.high; ++k) {
    double v = static_cast<double>(k) * g.step;
    ticks.emplace_back(json::Object{{"value", v}, {"text", text(v)}});
  }
  return json::Object{{"min", static_cast<double>(g.low) * g.step},
                      {"max", static_cast<double>(g.high) * g.step},
                      {"ticks", std::move(ticks)}};
}

// The money axis (about four steps) and the rate axis on the same grid lines, both with 0.
std::pair<Grid, Grid> moneyAndRateGrids(const std::vector<CycleStats>& cycles) {
  // Starting from 0 keeps zero on both axes, and the 5 gives the rate axis some height when
  // savings are nil.
  double low = 0, high = 0, rateLow = 0, rateHigh = 5;
  for (const CycleStats& s : cycles) {
    for (double v : {s.revenus, s.depenses})
      if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
    rateLow = std::min(rateLow, limited(s.tauxEpargne * 100));
    rateHigh = std::max(rateHigh, limited(s.tauxEpargne * 100));
  }
  // With no amount other than zero the range would be empty; 100 then gives a step of 25 and lines
  // from 0 to 100.
  if (high - low <= 0) high = 100;
  Grid money{niceStep((high - low) / 4), 0, 0};
  money.low = static_cast<long long>(std::floor(low / money.step));
  // At least one line above zero, even if no amount is positive.
  money.high = std::max(1LL, static_cast<long long>(std::ceil(high / money.step)));
  // The rate takes the step that needs the fewest grid lines (below zero, money may have
  // none), the smaller one among equals so its line keeps some height.
  Grid rate{100, 0, money.high};
  long long fewest = -1;
  for (double step : {1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0}) {
    // A step too small to bring the highest rate under money's top line is passed over, as the top
    // is fixed by money.
    if (std::ceil(rateHigh / step) > static_cast<double>(money.high)) continue;
    long long low = std::min(money.low, static_cast<long long>(std::floor(rateLow / step)));
    if (fewest < 0 || money.high - low < fewest) {
      fewest = money.high - low;
      rate = Grid{step, low, money.high};
    }
  }
  // An accepted step never has a low above money's own, so this only adds lines below zero.
  money.low = rate.low;
  return {money, rate};
}

Grid shareGrid(const std::vector<CycleStats>& cycles) {
  double low = 0, high = 10;
  for (const CycleStats& s : cycles) {
    for (const BudgetRow& row : s.budget) {
      high = std::max(high, limited(row.ciblePct));
      if (std::optional<double> share = incomeShare(row, s.revenus)) {
        low = std::min(low, limited(*share));
        high = std::max(high, limited(*share));
      }
    }
  }
  // The range is at least 10, so the step is never taken from zero. A highest share of 60 with
  // nothing negative gives a step of 20 and lines at 0, 20, 40 and 60.
  Grid g{niceStep((high - low) / 3), 0, 0};
  g.low = static_cast<long long>(std::floor(low / g.step));
  g.high = static_cast<long long>(std::ceil(high / g.step));
  return g;
}

// "mars" and "2024" from "2024 mars"; a label of another form is its own tick.
std::pair<std::string, std::string> axisWords(const std::string& label) {
  static constexpr std::string_view kShort[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin",
                                                "juil.", "août", "sept.", "oct.", "nov.", "déc."};
  // The last two digits of the order key are the month number: 3 picks "mars". The table lookup
  // relies on them not passing 12.
  long long month = cycleOrderKey(label) % 100;
  std::size_t space = label.find(' ');
  if (month < 1 || space == std::string::npos) return {label, ""};
  return {std::string(kShort[month - 1]), label.substr(0, space)};
}

// Without positive income a basket has no share: null, written "—".
json::Value basketJson(const BudgetRow& row, double revenus) {
  std::optional<double> share = incomeShare(row, revenus);
  return json::Object{{"panier", row.panier},
                      {"color", basketColor(row.panier)},
                      {"share", share ? json::Value(limited(*share)) : json::Value(nullptr)},
                      {"target", limited(row.ciblePct)},
                      {"shareText", shareText(share)},
                      {"targetText", percentNumber(row.ciblePct) + "%"},
                      {"amounts", budgetRowAmounts(row)},
                      {"bon", row.bon},
                      {"gap", figure(budgetRowGap(row), row.bon ? "--color-positive" : "--color-negative")}};
}

// The year comes from the caller, which may pass an empty one to leave the label out.
json::Value cycleJson(const CycleStats& s, std::string year) {
  std::string month = axisWords(s.cycle).first;
  json::Array paniers;
  for (const BudgetRow& row : s.budget) paniers.push_back(basketJson(row, s.revenus));
  return json::Object{{"cycle", s.cycle},
                      {"month", std::move(month)},
                      {"year", std::move(year)},
                      {"revenus", std::isfinite(s.revenus) ? s.revenus : 0},
                      {"depenses", std::isfinite(s.depenses) ? s.depenses : 0},
                      {"taux", limited(s.tauxEpargne * 100)},
                      {"income", formatEuros(s.revenus)},
                      {"expenses", formatEuros(s.depenses)},
                      {"net", figure(formatSignedEuros(s.epargneNette), signColor(s.epargneNette))},
                      {"rate", figure(wholePercent(s.tauxEpargne * 100), rateColor(s.tauxEpargne))},
                      {"paniers", std::move(paniers)}};
}

std::string cyclesWord(std::size_t n) { return std::to_string(n) + (n > 1 ? " cycles" : " cycle"); }

// The mean cycle: each amount is the mean over the cycles shown; its rate and shares
// follow from those amounts by the rules of one cycle, so a cycle without income (shares
// of 1 €) does not swamp them.
json::Value averageJson(const std::vector<CycleStats>& cycles) {
  // Needs at least one cycle, for the division and for front() below. Rows are matched by
  // position, so each cycle must list the same baskets in the same order as the first.
  double n = static_cast<double>(cycles.size());
  CycleStats mean;
  mean.budget = cycles.front().budget;
  for (BudgetRow& row : mean.budget) row.reel = row.cibleEur = row.ciblePct = 0;
  std::vector<std::size_t> off(mean.budget.size(), 0);
  for (const CycleStats& s : cycles) {
    mean.revenus += s.revenus / n;
    mean.depenses += s.depenses / n;
    mean.epargneNette += s.epargneNette / n;
    for (std::size_t b = 0; b < mean.budget.size(); ++b) {
      mean.budget[b].reel += s.budget[b].reel / n;
      mean.budget[b].cibleEur += s.budget[b].cibleEur / n;
      mean.budget[b].ciblePct += s.budget[b].ciblePct / n;
      off[b] += s.budget[b].bon ? 0 : 1;
    }
  }
  // Incomes of 2000 and 1000 with nets of 500 and -200 give 150 / 1500, or 10%, where averaging
  // the two rates would give 2.5%.
  double taux = mean.revenus > 0 ? mean.epargneNette / mean.revenus : 0;
  json::Array paniers;
  for (std::size_t b = 0; b < mean.budget.size(); ++b) {
    BudgetRow& row = mean.budget[b];
    row.ecart = row.reel - row.cibleEur;
    // Savings are good at or above target, any other basket at or below it.
    row.bon = row.panier == kEpargne ? row.ecart >= 0 : row.ecart <= 0;
    json::Value entry = basketJson(row, mean.revenus);
    // Counts the verdicts of the single cycles, so a basket whose mean is on target can still show
    // cycles off target.
    entry.asObject().emplace_back(
        "offTrack", off[b] == 0 ? figure("Dans la cible sur " + cyclesWord(cycles.size()), "--color-positive")
                                : figure(std::to_string(off[b]) + " sur " + cyclesWord(cycles.size()) + " hors cible",
                                         "--color-negative"));
    paniers.push_back(std::move(entry));
  }
  return json::Object{{"title", "Moyenne sur " + cyclesWord(cycles.size())},
                      {"income", formatEuros(mean.revenus)},
                      {"expenses", formatEuros(mean.depenses)},
                      {"net", figure(formatSignedEuros(mean.epargneNette), signColor(mean.epargneNette))},
                      {"rate", figure(wholePercent(taux * 100), rateColor(taux))},
                      {"paniers", std::move(paniers)}};
}

}  // namespace

json::Value trendsView(const std::vector<Transaction>& visible, const BudgetConfig& config, std::size_t count) {
  std::vector<CycleStats> cycles = cycleTrends(visible, config, count);
  json::Object view{{"count", static_cast<double>(cycles.size())},
                    {"series", json::Array{
                                   json::Object{{"label", "Entrées"}, {"color", kIncomeColor}},
                                   json::Object{{"label", "Sorties"}, {"color", kExpensesColor}},
                                   json::Object{{"label", "Taux d'épargne"}, {"color", kRateColor}},
                               }}};
  // Without cycles the view holds just count and series; averageJson could not run.
  if (cycles.empty()) return json::Value(std::move(view));

  auto [money, rate] = moneyAndRateGrids(cycles);
  view.emplace_back("moneyAxis", axisJson(money, [](double v) { return formatEuros(v); }));
  view.emplace_back("rateAxis", axisJson(rate, [](double v) { return wholePercent(v); }));
  view.emplace_back("shareAxis", axisJson(shareGrid(cycles), [](double v) { return wholePercent(v); }));

  json::Array list;
  std::string previousYear;
  for (const CycleStats& s : cycles) {
    std::string year = axisWords(s.cycle).second;
    // The year is written under the first cycle and where it changes.
    list.push_back(cycleJson(s, year != previousYear ? year : ""));
    // Years 2023, 2023, 2024 are written as "2023", "" and "2024". A label without a year resets
    // this, so the next dated cycle shows its year again.
    previousYear = year;
  }
  view.emplace_back("cycles", std::move(list));
  view.emplace_back("average", averageJson(cycles));
  return json::Value(std::move(view));
}

}  // namespace fendix
