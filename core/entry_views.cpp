#include "core/entry_views.h"

#include <cmath>

#include "core/cycles.h"

namespace fendix {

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
  return NewTransaction{std::move(entry.date), std::move(entry.description),
                        entry.income ? std::fabs(entry.amount) : -std::fabs(entry.amount), std::move(entry.panier),
                        std::move(entry.sousCategorie)};
}

MovementEdit quickEntryEdit(QuickEntry entry) {
  NewTransaction f = quickEntryFields(std::move(entry));
  return MovementEdit{std::move(f.date), std::move(f.description), f.montant, std::move(f.panier),
                      std::move(f.sousCategorie)};
}

json::Value quickEntryOf(const Transaction& t) {
  return json::Object{{"id", t.id},
                      {"date", t.date},
                      {"description", t.description},
                      {"amount", std::fabs(t.montant)},
                      {"income", t.montant > 0},
                      {"panier", t.panier},
                      {"sousCategorie", t.sousCategorie}};
}

}  // namespace fendix
