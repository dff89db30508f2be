#include "core/entry_views.h"

#include <cmath>
#include <stdexcept>

#include "core/cycles.h"

namespace fendix {

json::Value quickEntryChoices(std::string_view today) {
  json::Array list;
  for (std::string_view name : baskets()) {
    json::Array subs;
    for (std::string_view s : subCategories(name)) subs.emplace_back(s);
    list.emplace_back(json::Object{{"name", name}, {"color", basketColor(name)}, {"subCategories", std::move(subs)}});
  }
  const std::vector<std::string_view>& envie = subCategories(kEnvie);
  return json::Object{{"baskets", std::move(list)},
                      {"basket", kEnvie},
                      {"subCategory", envie.empty() ? std::string_view() : envie.front()},
                      {"date", today},
                      {"cycle", cycleLabel(today)}};
}

Transaction quickEntryTransaction(QuickEntry entry) {
  if (entry.description.empty()) throw std::invalid_argument("Description manquante.");
  if (!std::isfinite(entry.amount) || !(entry.amount > 0)) throw std::invalid_argument("Montant invalide.");
  Transaction t;
  t.setDate(entry.date);
  t.setCycle(cycleLabel(entry.date));
  t.setDescription(std::move(entry.description));
  t.setMontant(entry.income ? std::fabs(entry.amount) : -std::fabs(entry.amount));
  t.setPanier(std::move(entry.panier));
  t.setSousCategorie(entry.sousCategorie.empty() ? std::string(kAutre) : std::move(entry.sousCategorie));
  return t;
}

}  // namespace fendix
