// The statement check and the user's answers to its findings.

#include "core/categorize.h"
#include "statement/reconcile.h"
#include "statement/statement_resolution.h"
#include "vault/ledger_controller.h"

namespace fendix {

// The pointer leads into reconcileItems_, so it must not be used once storeFindings has replaced
// the list. An unknown id gives nullptr.
const ReconcileItem* LedgerController::findItem(std::string_view id) const {
  for (const ReconcileItem& i : reconcileItems_)
    if (i.id == id) return &i;
  return nullptr;
}

void LedgerController::storeFindings(std::vector<ReconcileItem> items) {
  reconcileItems_ = std::move(items);
  mutated();
}

// The findings already held go into the merge together with the new ones, so a second check does
// not simply start the list over.
void LedgerController::startReconcile(const std::vector<StatementLine>& lines, const DateRange& range) {
  std::vector<ReconcileItem> found = reconcileStatement(lines, transactions_, range, settings_.now());
  storeFindings(mergeReconcileItems(reconcileItems_, found));
}

void LedgerController::resolveIgnore(std::string_view id) {
  storeFindings(markResolved(reconcileItems_, id, settings_.now()));
}

void LedgerController::resolveCreate(std::string_view id, const std::optional<Category>& chosen) {
  const ReconcileItem* item = findItem(id);
  if (!item || !item->statement) return;  // nothing at all: no change, no write
  // The history index is built before the new movement is inserted, so the suggestion rests on the
  // earlier movements alone.
  Category filing = chosenFiling(categorize(item->statement->libelle, buildHistoryIndex(transactions_)), chosen);
  std::string now = settings_.now();
  Transaction t = transactionFromStatement(*item->statement, std::move(filing), now, settings_.makeId);
  // Inserting at the front shifts the position of every movement already listed; putInFront(1)
  // follows at once, before storeFindings reports the change.
  transactions_.insert(transactions_.begin(), std::move(t));
  putInFront(1);
  // The same `now` stamps the movement and the resolution.
  storeFindings(markResolved(reconcileItems_, id, now));
}

// An unknown id, or a finding without a movement, skips the loop but still goes through
// markResolved and storeFindings. Otherwise each record returned for the movement's id is marked
// and stamped, then passed to touched.
void LedgerController::resolveKeepTx(std::string_view id) {
  std::string now = settings_.now();
  if (const ReconcileItem* item = findItem(id); item && item->txId) {
    for (Transaction* t : ids_.records(transactions_, *item->txId)) {
      t->setReconciled(true);
      t->setUpdatedAt(now);
      touched(t);
    }
  }
  storeFindings(markResolved(reconcileItems_, id, now));
}

void LedgerController::resolveDeleteTx(std::string_view id) {
  std::string now = settings_.now();
  // The movement is deleted while the finding that names it is still in the list, since
  // storeFindings replaces that list.
  if (const ReconcileItem* item = findItem(id); item && item->txId) deleteMovement(*item->txId, now);
  storeFindings(markResolved(reconcileItems_, id, now));
}

// Needs both sides of the finding: with 42.00 in the ledger and 42.50 on the statement, the
// movement takes 42.50. Its other fields, filing included, are not set here.
void LedgerController::resolveAmountFromBank(std::string_view id) {
  std::string now = settings_.now();
  if (const ReconcileItem* item = findItem(id); item && item->txId && item->statement) {
    for (Transaction* t : ids_.records(transactions_, *item->txId)) {
      t->setMontant(item->statement->montant);
      t->setReconciled(true);
      t->setUpdatedAt(now);
      touched(t);
    }
  }
  storeFindings(markResolved(reconcileItems_, id, now));
}

void LedgerController::linkPair(std::string_view appId, std::string_view bankId) {
  storeFindings(linkFindings(reconcileItems_, appId, bankId, settings_.now()));
}

}  // namespace fendix
