// Correcting a movement and taking changes back: what the records become, and how the
// earlier versions an undo writes reach another device and win its merge.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "tests/support/make_transaction.h"
#include "tests/support/manual_clock.h"
#include "tests/support/memory_backend.h"
#include "tests/support/run_io.h"
#include "tests/support/temp_folder.h"
#include "vault/ledger_controller.h"

namespace fendix {
namespace {

using namespace std::chrono_literals;

constexpr auto kWriteDelay = 250ms;

// Devices on one io_context sharing a vault in memory; each device's clock moves one
// millisecond at every reading, from its own start (a device can run ahead of another).
class Undo : public testing::Test {
 protected:
  boost::asio::io_context io;
  test::ManualClock clock{io};
  std::shared_ptr<test::MemoryFolder> vault = std::make_shared<test::MemoryFolder>();
  std::vector<std::unique_ptr<test::TempFolder>> dataFolders;
  std::vector<std::unique_ptr<long long>> clocks;
  int ids = 0;

  std::unique_ptr<LedgerController> device(long long startMs = 1'710'064'800'000) {
    dataFolders.push_back(std::make_unique<test::TempFolder>());
    clocks.push_back(std::make_unique<long long>(startMs));
    long long* ms = clocks.back().get();
    ControllerSettings s;
    s.dataFolder = dataFolders.back()->path();
    s.now = [ms] { return isoTimestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(++*ms))); };
    s.makeId = [this] { return "id-" + std::to_string(++ids); };
    s.log = [](std::string_view) {};
    s.makeTimer = clock.timers();
    s.backendFor = [this](const StoreBinding&) { return std::make_shared<test::MemoryBackend>(vault); };
    auto c = std::make_unique<LedgerController>(io.get_executor(), std::move(s));
    run(c->init());
    return c;
  }
  // A device with the shared vault open (created from its ledger when there is none).
  std::unique_ptr<LedgerController> boundDevice(long long startMs = 1'710'064'800'000) {
    auto c = device(startMs);
    run(c->openVaultAt(StoreBinding{"local", "/coffre", "", ""}));
    return c;
  }
  template <typename T>
  T run(Task<T> task) {
    return test::runUntilDone(io, std::move(task));
  }
  static const Transaction& only(const LedgerController& c, const std::string& id) {
    const Transaction* found = nullptr;
    for (const Transaction& t : c.transactions())
      if (t.id == id) {
        EXPECT_EQ(found, nullptr) << "two records " << id;
        found = &t;
      }
    if (!found) throw std::runtime_error("no record " + id);
    return *found;
  }
};

NewTransaction courses(double montant = -20) { return {"2024-03-10", "Courses", montant, "Besoin", "Alimentation"}; }

std::string recordText(const Transaction& t) {
  std::string out;
  appendTransaction(out, t, 0);
  return out;
}

TEST(StampAfter, IsLaterThanThePreviousStamp) {
  const char* now = "2024-03-10T10:00:00.000Z";
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-10T09:59:59.999Z", now},
      {now, "2024-03-10T10:00:00.001Z"},
      {"2024-12-31T23:59:59.999Z", "2025-01-01T00:00:00.000Z"},
      {"2024-03-10T10:00:00Z", now},  // no stamp of ours: nothing to step over
  };
  for (const auto& [previous, expected] : cases) EXPECT_EQ(stampAfter(now, previous), expected) << previous;
}

TEST_F(Undo, AnEditReplacesTheGivenFieldsAndKeepsTheRest) {
  auto c = device();
  c->replaceAll(transactionsFromJson(json::parse(R"([
    {"note":"à garder","id":"m","date":"2024-03-10","cycle":"2024 mars","description":"Courses",
     "montant":-20,"panier":"Besoin","sousCategorie":"Alimentation","updatedAt":"2024-03-10T10:00:00.000Z",
     "reconciled":true}])")));
  c->update("m", MovementEdit{.date = "2024-03-27", .montant = -21.5, .sousCategorie = "  "});
  const Transaction& t = only(*c, "m");
  EXPECT_EQ(recordText(t), recordText(transactionFromJson(json::parse(R"(
    {"note":"à garder","id":"m","date":"2024-03-27","cycle":"2024 avril","description":"Courses",
     "montant":-21.5,"panier":"Besoin","sousCategorie":"Autre","updatedAt":")" + t.updatedAt + R"(",
     "reconciled":true})"))));
  EXPECT_GT(t.updatedAt, "2024-03-10T10:00:00.000Z");
  EXPECT_EQ(c->lastChange().label, "Mouvement modifié");
}

// Quick entry's checks and texts; a deleted or unknown movement cannot be corrected.
TEST_F(Undo, AnEditThatCannotBeMadeChangesNothing) {
  auto c = device();
  c->add(courses());
  c->add(courses(-5));
  c->remove("id-3");
  std::string before = c->exportJSON();
  std::uint64_t seq = c->lastChange().seq;
  const std::pair<std::pair<const char*, MovementEdit>, const char*> cases[] = {
      {{"id-2", {.description = " "}}, "La description est vide."},
      {{"id-2", {.montant = 0.0}}, "Montant invalide (un nombre non nul, négatif pour une dépense)."},
      {{"id-2", {.date = "2024-13-01"}}, "Date invalide : 2024-13-01 (AAAA-MM-JJ attendu)."},
      {{"id-2", {.panier = "Loisirs"}},
       "Panier inconnu : Loisirs (Revenus, Besoin, Envie, Développement, Épargne, Hors budget)."},
      {{"id-3", {.montant = -1.0}}, "Ce mouvement a été supprimé : il ne peut plus être modifié."},
      {{"personne", {.montant = -1.0}}, "Mouvement introuvable : personne."},
  };
  for (const auto& [call, message] : cases) {
    try {
      c->update(call.first, call.second);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_EQ(c->exportJSON(), before);
  EXPECT_EQ(c->lastChange().seq, seq);
}

// Each kind of change, undone: the earlier version comes back under a newer stamp, and the
// undo itself is no change to undo.
TEST_F(Undo, EachChangeComesBackUnderANewStamp) {
  auto c = device();
  EXPECT_FALSE(c->canUndo());
  c->add(courses());  // id-2 (id-1 is the device's)
  c->add(courses(-5));
  c->update("id-2", MovementEdit{.description = "Marché"});
  c->remove("id-3");
  c->setCibles({{"Besoin", 50}, {"Envie", 30}, {"Développement", 10}, {"Épargne", 10}});
  EXPECT_EQ(c->lastChange().seq, 5u);
  EXPECT_EQ(c->lastChange().label, "Objectifs modifiés");
  std::string ciblesAt = c->configUpdatedAt();

  EXPECT_EQ(c->undo(), "Objectifs modifiés");
  EXPECT_EQ(c->config().target("Besoin"), 35);
  EXPECT_GT(c->configUpdatedAt(), ciblesAt);

  std::string deletedAt = only(*c, "id-3").deletedAt;
  EXPECT_EQ(c->undo(), "Mouvement supprimé");
  EXPECT_FALSE(only(*c, "id-3").has(Transaction::kDeletedAt));
  EXPECT_EQ(recordText(only(*c, "id-3")).find("deletedAt"), std::string::npos);
  EXPECT_GT(only(*c, "id-3").updatedAt, deletedAt);

  EXPECT_EQ(c->undo(), "Mouvement modifié");
  EXPECT_EQ(only(*c, "id-2").description, "Courses");

  EXPECT_EQ(c->undo(), "Mouvement ajouté");
  const Transaction& tomb = only(*c, "id-3");
  EXPECT_TRUE(tomb.has(Transaction::kDeletedAt));
  EXPECT_EQ(tomb.deletedAt, tomb.updatedAt);
  EXPECT_EQ(c->visibleTransactions().size(), 1u);

  EXPECT_EQ(c->lastChange().seq, 5u);  // undos are no changes of their own
  EXPECT_EQ(c->lastUndo().seq, 4u);
  EXPECT_EQ(c->lastUndo().label, "Mouvement ajouté");
  EXPECT_EQ(c->undo(), "Mouvement ajouté");
  EXPECT_FALSE(c->canUndo());
  EXPECT_THROW(
      {
        try {
          c->undo();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Rien à annuler.");
          throw;
        }
      },
      std::runtime_error);
}

// The history keeps the latest 50 changes; replacing the whole ledger forgets them, and
// what cannot be undone (deleting nothing, the statement answers) leaves no step.
TEST_F(Undo, TheHistoryKeepsTheLatestChangesOfThisLedger) {
  auto c = device();
  for (int i = 1; i <= 60; ++i) c->add(courses(-i));
  c->remove("personne");
  int undone = 0;
  while (c->canUndo()) {
    c->undo();
    ++undone;
  }
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(c->visibleTransactions().size(), 10u);
  EXPECT_EQ(c->visibleTransactions().back().montant, -1);  // the oldest ones stay

  c->add(courses());
  c->importJSON(c->exportJSON());
  EXPECT_FALSE(c->canUndo());
  c->add(courses());
  c->replaceAll({});
  EXPECT_FALSE(c->canUndo());
}

// Undos travel as any change does: through the debounced write, to every device, and they
// win the merge there, even over a version stamped by a clock running ahead.
TEST_F(Undo, UndosReachTheOtherDeviceAndWinItsMerge) {
  auto a = boundDevice();
  auto b = boundDevice(1'710'064'800'000 + 3'600'000);  // an hour ahead
  a->add(courses());
  std::string id = a->transactions().front().id;
  clock.advance(kWriteDelay);
  run(b->syncNow());

  a->remove(id);
  clock.advance(kWriteDelay);
  run(b->syncNow());
  EXPECT_TRUE(b->visibleTransactions().empty());
  EXPECT_EQ(a->undo(), "Mouvement supprimé");
  clock.advance(kWriteDelay);  // the undo's own write
  run(b->syncNow());
  ASSERT_EQ(b->visibleTransactions().size(), 1u);
  EXPECT_EQ(b->visibleTransactions()[0].montant, -20);

  a->update(id, MovementEdit{.montant = -25.0});
  clock.advance(kWriteDelay);
  run(b->syncNow());
  b->update(id, MovementEdit{.description = "Marché"});  // later, by b's clock
  clock.advance(kWriteDelay);
  run(a->syncNow());
  EXPECT_EQ(only(*a, id).description, "Marché");
  EXPECT_EQ(a->undo(), "Mouvement modifié");
  clock.advance(kWriteDelay);
  run(b->syncNow());
  EXPECT_EQ(only(*b, id).montant, -20);
  EXPECT_EQ(only(*b, id).description, "Courses");
  EXPECT_EQ(only(*a, id).updatedAt, only(*b, id).updatedAt);
}

}  // namespace
}  // namespace fendix
