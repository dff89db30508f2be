/*
 * Converts between the quick entry form and movements, whose one signed amount the form splits
 * into an unsigned text and an income flag. quickEntryFields joins the two for a new movement, and
 * quickEntryEdit reuses it for a correction, so both read amounts alike. quickEntryOf goes the
 * other way, and quickEntryChoices gives the form its starting state.
 */
#include "core/entry_views.h"

#include <cmath>
#include <stdexcept>

#include "core/cycles.h"
#include "core/money_format.h"
#include "core/typed_amount.h"

namespace fendix {
namespace {

// Two decimals as a user types them, without groups or euro sign: 1234.5 gives "1234,50".
std::string plainMoney(double x) {
  std::string written = formatMoney(x);
  std::string out;
  for (std::size_t at = 0; at < written.size(); ++at) {
    // This narrow space takes three bytes in UTF-8: two are skipped here and the third by the
    // loop.
    if (written.compare(at, 3, "\u202F") == 0) {
      at += 2;
      continue;
    }
    if (written[at] == ' ') break;  // the space before "€"
    out += written[at];
  }
  return out;
}

}  // namespace

json::Value quickEntryChoices(std::string_view today) {
  json::Array list;
  for (std::string_view name : baskets()) {
    json::Array subs;
    for (std::string_view s : subCategories(name)) subs.emplace_back(s);
    list.emplace_back(json::Object{{"name", name},
                                   {"color", basketColor(name)},
                                   {"subCategories", std::move(subs)},
                                   {"income", name == kRevenus}});
  }
  const std::vector<std::string_view>& envie = subCategories(kEnvie);
  return json::Object{{"baskets", std::move(list)},
                      {"basket", kEnvie},
                      {"subCategory", envie.empty() ? std::string_view() : envie.front()},
                      {"date", today},
                      {"cycle", cycleLabel(today)}};
}

NewTransaction quickEntryFields(QuickEntry entry) {
  std::optional<TypedAmount> amount = readAmount(entry.amount);
  if (!amount) throw std::invalid_argument(std::string(kInvalidAmount));
  // The user who types a sign means it, whichever way the direction button points.
  bool income = amount->sign == TypedAmount::Sign::None ? entry.income : amount->sign == TypedAmount::Sign::Plus;
  // The sign is dropped, then set again from `income`: "-12,50" typed with the income direction
  // gives -12.5.
  double magnitude = std::fabs(amount->euros());
  return NewTransaction{std::move(entry.date), std::move(entry.description), income ? magnitude : -magnitude,
                        std::move(entry.panier), std::move(entry.sousCategorie)};
}

std::string_view quickEntryAmountProblem(std::string_view typed) {
  std::optional<TypedAmount> amount = readAmount(typed);
  // A typed 0 reads as an amount, so it needs its own test here; quickEntryFields throws only for
  // text that does not read.
  return amount && amount->cents != 0 ? std::string_view() : kInvalidAmount;
}

MovementEdit quickEntryEdit(QuickEntry entry) {
  NewTransaction f = quickEntryFields(std::move(entry));
  return MovementEdit{std::move(f.date), std::move(f.description), f.montant, std::move(f.panier),
                      std::move(f.sousCategorie)};
}

json::Value quickEntryOf(const Transaction& t) {
  // The sign survives only in `income`: -1250.5 gives "1250,50" with `income` false, which
  // quickEntryFields turns back into -1250.5. An amount of 0 counts as no income.
  return json::Object{{"id", t.id},
                      {"date", t.date},
                      {"description", t.description},
                      {"amount", std::fabs(t.montant)},
                      {"amountText", plainMoney(std::fabs(t.montant))},
                      {"income", t.montant > 0},
                      {"panier", t.panier},
                      {"sousCategorie", t.sousCategorie}};
}

}  // namespace fendix
