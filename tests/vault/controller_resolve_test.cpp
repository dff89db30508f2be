// The answers to the statement check's findings, as they change the ledger's records.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "tests/support/make_transaction.h"
#include "tests/support/run_io.h"
#include "tests/support/temp_folder.h"
#include "vault/ledger_controller.h"

namespace fendix {
namespace {

using namespace std::chrono_literals;

// An unbound controller whose clock moves one millisecond at every reading.
class Resolve : public testing::Test {
 protected:
  boost::asio::io_context io;
  test::TempFolder data;
  int tick = 0;
  std::unique_ptr<LedgerController> c;

  void SetUp() override {
    ControllerSettings s;
    s.dataFolder = data.path();
    s.now = [this] { return isoTimestamp(std::chrono::system_clock::time_point(1'710'064'800'000ms + ++tick * 1ms)); };
    s.log = [](std::string_view) {};
    c = std::make_unique<LedgerController>(io.get_executor(), std::move(s));
    test::runUntilDone(io, c->init());
  }

  // The records carrying `id`, in list order.
  std::vector<Transaction> withId(const std::string& id) const {
    std::vector<Transaction> out;
    for (const Transaction& t : c->transactions())
      if (t.id == id) out.push_back(t);
    return out;
  }
  const ReconcileItem& finding(const std::string& id) const {
    for (const ReconcileItem& i : c->reconcileItems())
      if (i.id == id) return i;
    throw std::runtime_error("no finding " + id);
  }
};

Transaction dated(std::string id, std::string date, double montant) {
  return test::make({.id = std::move(id), .date = std::move(date), .montant = montant,
                     .updatedAt = "2024-01-01T00:00:00.000Z"});
}

// The tombstone and the resolved finding bear the same time: one answer, one moment.
TEST_F(Resolve, DeletingTheMovementStampsTombstoneAndFindingAlike) {
  c->replaceAll({dated("t-alone", "2024-03-20", -7)});
  c->startReconcile({}, {"2024-03-01", "2024-03-31"});
  c->resolveDeleteTx("b:t-alone");
  const Transaction& gone = c->transactions().front();
  ASSERT_TRUE(gone.has(Transaction::kDeletedAt));
  EXPECT_EQ(gone.deletedAt, gone.updatedAt);
  EXPECT_EQ(finding("b:t-alone").resolvedAt, gone.deletedAt);
}

// Two records can carry one id (two devices' copies of one import); every answer changes
// all of them, as a deletion does.
TEST_F(Resolve, EveryAnswerChangesEachRecordCarryingTheId) {
  c->replaceAll({dated("keep", "2024-03-21", -8), dated("keep", "2024-03-21", -8), dated("bank", "2024-03-06", -40),
                 dated("bank", "2024-03-06", -40), dated("gone", "2024-03-22", -9), dated("gone", "2024-03-22", -9)});
  c->startReconcile({StatementLine{"2024-03-06", -45, "PRES", "h1"}}, {"2024-03-01", "2024-03-31"});

  c->resolveKeepTx("b:keep");
  c->resolveAmountFromBank("m:h1:bank");
  c->resolveDeleteTx("b:gone");
  for (const Transaction& t : withId("keep")) {
    EXPECT_TRUE(t.reconciled);
    EXPECT_EQ(t.updatedAt, *finding("b:keep").resolvedAt);
  }
  for (const Transaction& t : withId("bank")) {
    EXPECT_EQ(t.montant, -45);
    EXPECT_TRUE(t.reconciled);
    EXPECT_EQ(t.updatedAt, *finding("m:h1:bank").resolvedAt);
  }
  for (const Transaction& t : withId("gone")) EXPECT_EQ(t.deletedAt, *finding("b:gone").resolvedAt);
  EXPECT_EQ(withId("keep").size() + withId("bank").size() + withId("gone").size(), 6u);
}

// "Créer" files the line where the user chose, or where the history suggests; a basket
// that is none of the six is refused before anything changes.
TEST_F(Resolve, CreatingFilesTheLineWhereTheUserChose) {
  Transaction resto = dated("resto", "2024-03-02", -30);
  resto.setPanier("Envie");
  resto.setSousCategorie("Sortie");
  resto.setDescription("Resto");
  c->replaceAll({resto});
  c->startReconcile({StatementLine{"2024-03-06", -45, "CB RESTO", "h1"}, StatementLine{"2024-03-07", -12, "RESTO", "h2"}},
                    {"2024-03-01", "2024-03-31"});
  std::size_t before = c->transactions().size();
  EXPECT_THROW(c->resolveCreate("s:h1", Category{"Loisirs", "Cinéma"}), std::invalid_argument);
  EXPECT_EQ(c->transactions().size(), before);
  EXPECT_TRUE(finding("s:h1").pending());

  c->resolveCreate("s:h1", Category{"Besoin", "Santé"});
  c->resolveCreate("s:h2");
  const Transaction& second = c->transactions()[0];
  const Transaction& first = c->transactions()[1];
  EXPECT_EQ(first.panier + " / " + first.sousCategorie, "Besoin / Santé");
  EXPECT_EQ(second.panier + " / " + second.sousCategorie, "Envie / Sortie");
  EXPECT_FALSE(finding("s:h1").pending());
}

// Deleting a finding's movement is taken back as the history's delete is: the notice's
// label, and undo() brings the movement back.
TEST_F(Resolve, DeletingTheMovementCanBeUndone) {
  c->replaceAll({dated("t-alone", "2024-03-20", -7)});
  c->startReconcile({}, {"2024-03-01", "2024-03-31"});
  std::uint64_t seq = c->lastChange().seq;
  c->resolveDeleteTx("b:t-alone");
  EXPECT_EQ(c->lastChange().seq, seq + 1);
  EXPECT_EQ(c->lastChange().label, "Mouvement supprimé");
  ASSERT_TRUE(c->visibleTransactions().empty());

  EXPECT_EQ(c->undo(), "Mouvement supprimé");
  ASSERT_EQ(c->visibleTransactions().size(), 1u);
  EXPECT_EQ(c->visibleTransactions()[0].id, "t-alone");
  EXPECT_FALSE(c->canUndo());
}

}  // namespace
}  // namespace fendix
