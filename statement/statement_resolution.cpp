/*
 * Turns the user's answers to findings into data: two findings joined into one, or a bank line
 * made into a transaction. Each function works on its own copies and returns the result, so
 * keeping it is left to the caller. Filing is decided before the transaction is built:
 * chosenFiling weighs the user's choice against a proposal, and one overload of
 * transactionFromStatement asks categorize, then hands over to the one that fills the fields.
 */
#include "statement/statement_resolution.h"

#include <algorithm>

#include "core/cycles.h"
#include "core/new_movement.h"
#include "core/white_space.h"

namespace fendix {

std::vector<ReconcileItem> linkFindings(std::vector<ReconcileItem> items, std::string_view appId,
                                        std::string_view bankId, std::string_view now) {
  auto app = std::find_if(items.begin(), items.end(),
                          [&](const ReconcileItem& i) { return i.id == appId && i.type == kMissingApp; });
  auto bank = std::find_if(items.begin(), items.end(),
                           [&](const ReconcileItem& i) { return i.id == bankId && i.type == kMissingBank; });
  if (app == items.end() || !app->statement || bank == items.end() || !bank->txId) return items;

  // The new finding takes its copies before push_back, which may reallocate the list and leave app
  // and bank dangling.
  ReconcileItem pair;
  pair.id = amountDiffId(app->statement->hash, *bank->txId);
  pair.type = std::string(kAmountDiff);
  pair.statement = app->statement;
  pair.txId = bank->txId;
  pair.updatedAt = std::string(now);
  for (ReconcileItem& i : items) {
    if (i.id != appId && i.id != bankId) continue;
    i.resolvedAt = std::string(now);
    i.updatedAt = std::string(now);
  }
  items.push_back(std::move(pair));
  return items;
}

Transaction transactionFromStatement(const StatementLine& line, const HistoryIndex& index, std::string_view now,
                                     const IdSource& makeId) {
  return transactionFromStatement(line, categorize(line.libelle, index), now, makeId);
}

Category chosenFiling(const Category& proposed, const std::optional<Category>& chosen) {
  if (!chosen) return proposed;
  std::string_view panier = trimWhiteSpace(chosen->panier);
  // Testing against the proposal first lets through a basket that only the history knows;
  // knownBasket, which throws on an unknown name, sees just the others.
  Category filing{panier == proposed.panier ? proposed.panier : knownBasket(panier),
                  std::string(trimWhiteSpace(chosen->sousCategorie))};
  // Runs on the trimmed text, so a sub-category of spaces counts as blank too.
  if (filing.sousCategorie.empty() && filing.panier != kNonCategorise) filing.sousCategorie = kAutre;
  return filing;
}

Transaction transactionFromStatement(const StatementLine& line, Category category, std::string_view now,
                                     const IdSource& makeId) {
  Transaction t;
  t.setId(makeId());
  t.setDate(line.date);
  t.setCycle(cycleLabel(line.date));
  t.setDescription(line.libelle.empty() ? "Sans libellé" : line.libelle);
  t.setMontant(line.montant);
  t.setPanier(std::move(category.panier));
  t.setSousCategorie(std::move(category.sousCategorie));
  t.setUpdatedAt(std::string(now));
  t.setReconciled(true);
  return t;
}

}  // namespace fendix
