// Finding a movement's records by id: the index the controller keeps against a plain
// walk of the list, through every way the list grows or is replaced.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <random>

#include "tests/support/manual_clock.h"
#include "tests/support/run_io.h"
#include "tests/support/temp_folder.h"
#include "vault/id_positions.h"
#include "vault/ledger_controller.h"

namespace fendix {
namespace {

std::vector<std::size_t> scanned(std::vector<Transaction>& list, std::string_view id) {
  std::vector<std::size_t> out;
  for (const Transaction* t : recordsWithId(list, id)) out.push_back(static_cast<std::size_t>(t - list.data()));
  return out;
}

// Random records over a few ids, so that ids repeat; some records carry no id at all.
TEST(IdPositions, FindsWhatAWalkOfTheListFinds) {
  std::mt19937 random(7);
  const std::vector<std::string> ids = {"", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  auto record = [&] {
    Transaction t;
    if (random() % 8 != 0) t.setId(ids[random() % ids.size()]);
    return t;
  };
  std::vector<Transaction> list;
  IdPositions index;
  for (int step = 0; step < 2000; ++step) {
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: {  // put in front, as an add or an undo does
        std::size_t count = 1 + random() % 3;
        std::vector<Transaction> added;
        for (std::size_t i = 0; i < count; ++i) added.push_back(record());
        list.insert(list.begin(), added.begin(), added.end());
        index.putInFront(list, count);
        break;
      }
      case 3:
      case 4: {  // appended, as the vault's new ids are
        std::size_t from = list.size();
        for (std::size_t i = 0, count = random() % 3; i < count; ++i) list.push_back(record());
        index.appended(list, from);
        break;
      }
      case 5:  // a record replaced in place by a version of the same movement
        if (!list.empty()) {
          Transaction& t = list[random() % list.size()];
          t.setDescription("v" + std::to_string(step));
        }
        break;
      case 6:  // the whole list replaced, now and then
        if (random() % 10 == 0) {
          list.clear();
          for (std::size_t i = 0, count = random() % 20; i < count; ++i) list.push_back(record());
          index.forget();
        }
        break;
      default:
        break;
    }
    for (const std::string& id : ids) ASSERT_EQ(index.find(list, id), scanned(list, id)) << "step " << step << " id " << id;
    ASSERT_TRUE(index.find(list, "absent").empty());
  }
}

// Two devices on one local folder, whose rounds merge only what changed: the movement
// the other device added reaches this one's list by the end, and its look-ups find it.
TEST(IdPositions, TheControllerFindsMovementsASynchronisationBrought) {
  boost::asio::io_context io;
  test::ManualClock clock{io};
  test::TempFolder vault;
  std::vector<std::unique_ptr<test::TempFolder>> folders;
  long long ms = 1'710'064'800'000;
  int made = 0;
  auto device = [&] {
    folders.push_back(std::make_unique<test::TempFolder>());
    ControllerSettings s;
    s.dataFolder = folders.back()->path();
    s.now = [&ms] { return isoTimestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(++ms))); };
    s.makeId = [&made] { return "id-" + std::to_string(++made); };
    s.log = [](std::string_view) {};
    s.makeTimer = clock.timers();
    s.keepDeviceCopy = false;
    auto c = std::make_unique<LedgerController>(io.get_executor(), std::move(s));
    test::runUntilDone(io, c->init());
    test::runUntilDone(io, c->openVaultAt(StoreBinding{"local", vault.path().string(), "", ""}));
    return c;
  };
  NewTransaction courses{"2024-03-10", "Courses", -20, "Besoin", "Alimentation"};

  auto here = device();
  here->add(courses);
  here->add(courses);
  test::runUntilDone(io, here->syncNow());
  std::string ours = here->transactions().back().id;
  EXPECT_EQ(here->movement(ours).id, ours);  // the index is made here

  auto there = device();
  there->add(courses);
  std::string theirs = there->transactions().front().id;
  test::runUntilDone(io, there->syncNow());

  test::runUntilDone(io, here->syncNow());
  MovementEdit edit;
  edit.montant = -7.0;
  here->update(theirs, edit);
  EXPECT_EQ(here->movement(theirs).montant, -7.0);
  here->add(courses);
  here->remove(theirs);
  EXPECT_THROW(here->movement(theirs), std::invalid_argument);
  here->undo();
  EXPECT_EQ(here->movement(theirs).montant, -7.0);
  std::size_t records = 0;
  for (const Transaction& t : here->transactions()) records += t.id == theirs;
  EXPECT_EQ(records, 1u);
}

}  // namespace
}  // namespace fendix
