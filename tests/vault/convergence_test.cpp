// Three devices share one vault and change their ledgers at random while their
// synchronisations overlap and their storage fails now and then. After a last round of
// synchronisations every device must hold the same ledger, and every record must be
// the last version any device ever made of it.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <random>
#include <set>

#include "core/cycles.h"
#include "tests/support/memory_backend.h"
#include "vault/run_to_end.h"
#include "tests/support/temp_folder.h"
#include "vault/clock.h"
#include "vault/local_folder_backend.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

namespace asio = boost::asio;
using test::Fault;
using test::Op;
using test::ScriptedBackend;

// Two records count as equal in this test when appendTransaction writes the same text for both.
std::string recordText(const Transaction& t) {
  std::string out;
  appendTransaction(out, t, 0);
  return out;
}

struct Device {
  std::string id;
  std::shared_ptr<ScriptedBackend> backend;
  StoreState state;
};

// The coroutines share this state without a lock, since they run on the one io_context. Faults,
// pauses and changes draw from the same generator, so the seed names the sequence of numbers.
struct World {
  std::mt19937 rng;
  std::vector<Device> devices;
  long long tick = 0;
  bool faults = true;
  int syncsRunning = 0;
  int syncsFailed = 0;
  int syncsDone = 0;

  // What every device ever did, to check the end state against.
  std::map<std::string, std::vector<Transaction>> versions;  // by id
  std::string lastCiblesAt = std::string(kTimeZero);
  json::Value lastCibles;
  std::set<std::string> findings, resolved, hashes;

  explicit World(unsigned seed) : rng(seed) {}

  // Every operation takes a time of its own: no two changes share a stamp.
  std::string now() {
    // One counter serves the three devices, so a later change has a later stamp whichever device
    // made it. That makes "the last version" unambiguous.
    return isoTimestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000000LL + ++tick)));
  }
  // Gives 0 to n - 1; n must not be zero, so callers check for an empty list first.
  std::size_t pick(std::size_t n) { return rng() % n; }
  bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }
};

// The yields are drawn before the early return, so the pauses still vary in the last round while
// the failures stop. The two failures are drawn separately, and one write can get both.
Fault randomFault(World& w, Op op) {
  Fault f;
  f.yields = static_cast<int>(w.pick(4));
  if (!w.faults) return f;
  if (w.chance(3)) f.failBefore = "panne simulée";
  if (op == Op::Write && w.chance(2)) f.failAfter = "réponse perdue";
  return f;
}

// As the controller does it: merge the state as it was when the synchronisation began,
// then combine the result with whatever changed on the device meanwhile.
Task<void> synchronise(std::shared_ptr<World> w, std::size_t d) {
  ++w->syncsRunning;
  // A copy, because randomChange may alter the device's state while the synchronisation is
  // suspended.
  StoreState local = w->devices[d].state;
  try {
    StoreState merged = co_await syncStore(VaultStore(w->devices[d].backend, w->devices[d].id), local, w->now());
    Device& dev = w->devices[d];
    // Assigning the merged state directly would lose what the device did during the wait. A
    // movement added at tick 12, while a synchronisation begun at tick 10 runs, is in dev.state
    // only; merging keeps it for the next synchronisation to send.
    dev.state = mergeStoreStates(std::move(dev.state), std::move(merged)).merged;
    ++w->syncsDone;
  } catch (const std::runtime_error&) {
    // The device keeps its state as it stands, so a later synchronisation starts again from it.
    ++w->syncsFailed;
  }
  --w->syncsRunning;
}

void recordVersion(World& w, const Transaction& t) { w.versions[t.id].push_back(t); }

// Gives positions in the list, valid until the list changes. Deleted records are skipped, so a
// device does not edit a movement it already knows to be deleted.
std::vector<std::size_t> visible(const Device& dev) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < dev.state.transactions.size(); ++i)
    if (dev.state.transactions[i].isVisible()) out.push_back(i);
  return out;
}

// Of ten kinds, four add, two edit, and one each removes, sets targets, touches findings or
// imports a key. A device with nothing visible adds whatever the draw. There is no suspension
// inside, so a change is applied whole.
void randomChange(World& w, Device& dev) {
  static const char* dates[] = {"2024-01-05", "2024-01-28", "2024-02-10", "2024-03-27", "2023-12-31"};
  std::vector<std::size_t> shown = visible(dev);
  std::size_t kind = w.pick(10);
  std::string now = w.now();
  if (kind < 4 || shown.empty()) {  // add, first in the list
    Transaction t;
    // The call to now() above has just moved the tick, so device and tick together give an id no
    // other movement has.
    t.setId(dev.id + "-" + std::to_string(w.tick));
    std::string date = dates[w.pick(std::size(dates))];
    t.setDate(date);
    t.setCycle(cycleLabel(date));
    t.setDescription("Achat " + std::to_string(w.tick));
    // A draw of 1234 gives -12.34.
    t.setMontant(-static_cast<double>(w.pick(10000)) / 100);
    t.setPanier("Besoin");
    t.setSousCategorie("Alimentation");
    t.setUpdatedAt(now);
    // The copy is taken once the stamps are set, and before the record is moved into the list.
    recordVersion(w, t);
    dev.state.transactions.insert(dev.state.transactions.begin(), std::move(t));
  } else if (kind < 6) {  // edit
    Transaction& t = dev.state.transactions[shown[w.pick(shown.size())]];
    t.setMontant(static_cast<double>(w.pick(5000)));
    t.setDescription("Modifié " + std::to_string(w.tick));
    t.setUpdatedAt(now);
    recordVersion(w, t);
  } else if (kind < 7) {  // remove
    Transaction& t = dev.state.transactions[shown[w.pick(shown.size())]];
    t.setUpdatedAt(now);
    // The tombstone stays in the list and counts as a version. A device that has not seen it may
    // still edit the movement later, and that edit is then the expected record.
    t.setDeletedAt(now);
    recordVersion(w, t);
  } else if (kind < 8) {  // new targets
    json::Object cibles{{"Besoin", static_cast<int>(w.pick(100))}, {"Envie", 20}};
    dev.state.config.setCibles(cibles);
    dev.state.configUpdatedAt = now;
    w.lastCiblesAt = now;
    // Moved from last, after the config has been given the same targets.
    w.lastCibles = json::Value(std::move(cibles));
  } else if (kind < 9) {  // a finding, or the resolution of one
    std::vector<ReconcileItem> pending = pendingItems(dev.state.reconcile);
    // With nothing pending, a new finding is made.
    if (!pending.empty() && w.chance(50)) {
      std::string id = pending[w.pick(pending.size())].id;
      dev.state.reconcile = markResolved(dev.state.reconcile, id, now);
      w.resolved.insert(id);
    } else {
      std::string id = "s:" + dev.id + std::to_string(w.tick);
      dev.state.reconcile.push_back(
          ReconcileItem{id, "missing-app", StatementLine{"2024-01-05", -1, "x", id}, std::nullopt, now, std::nullopt, {}});
      w.findings.insert(id);
    }
  } else {  // an imported key
    std::string hash = "h" + std::to_string(w.pick(30));
    // Only 30 keys exist and they are added without looking, so repeats occur within a device and
    // between devices.
    dev.state.importedHashes.push_back(json::Value(hash));
    w.hashes.insert(hash);
  }
}

Task<void> play(std::shared_ptr<World> w, int steps) {
  auto executor = co_await asio::this_coro::executor;
  for (int step = 0; step < steps; ++step) {
    std::size_t d = w->pick(w->devices.size());
    if (w->chance(35))
      asio::co_spawn(executor, synchronise(w, d), asio::detached);  // runs beside the others
    else
      randomChange(*w, w->devices[d]);
    // Zero to five turns of the executor let running synchronisations advance by different amounts
    // between steps.
    for (std::size_t i = w->pick(6); i > 0; --i) co_await asio::post(executor, asio::use_awaitable);
  }
  while (w->syncsRunning > 0) co_await asio::post(executor, asio::use_awaitable);
  // The last round: no failures, one device after the other, twice over.
  w->faults = false;
  // After the first round the vault has everything, but device 0 has not seen what devices 1 and 2
  // sent after it; the second round brings it that.
  for (int round = 0; round < 2; ++round)
    for (std::size_t d = 0; d < w->devices.size(); ++d) co_await synchronise(w, d);
}

std::map<std::string, std::string> recordsById(const StoreState& s) {
  std::map<std::string, std::string> out;
  // A repeated id would overwrite its earlier entry here, so checkConverged also compares the
  // number of records.
  for (const Transaction& t : s.transactions) out[t.id] = recordText(t);
  return out;
}

void checkConverged(const World& w, const StoreState& vault, unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Every record is the last version made of it, on every device and in the vault.
  std::map<std::string, std::string> expected;
  for (const auto& [id, list] : w.versions) {
    // A list has at least one version, since recordVersion creates the entry by adding to it.
    const Transaction* last = &list.front();
    for (const Transaction& t : list)
      if (effectiveTime(t) > effectiveTime(*last)) last = &t;
    expected[id] = recordText(*last);
  }
  std::set<std::string> expectedPending;
  // One resolution on one device is enough: the finding must no longer be pending anywhere.
  for (const std::string& id : w.findings)
    if (!w.resolved.count(id)) expectedPending.insert(id);

  std::vector<const StoreState*> states{&vault};
  for (const Device& d : w.devices) states.push_back(&d.state);
  for (const StoreState* s : states) {
    ASSERT_EQ(recordsById(*s), expected);
    ASSERT_EQ(s->transactions.size(), expected.size()) << "an id twice";
    EXPECT_EQ(s->configUpdatedAt, w.lastCiblesAt);
    if (w.lastCiblesAt != kTimeZero) {
      EXPECT_EQ(*s->config.value.find("cibles"), w.lastCibles);
    }
    std::set<std::string> hashes;
    for (const json::Value& h : s->importedHashes) hashes.insert(h.asString());
    EXPECT_EQ(hashes, w.hashes);
    // The set above hides repeats; equal sizes show that merging left each key once.
    EXPECT_EQ(s->importedHashes.size(), w.hashes.size());
    std::set<std::string> findings, pending;
    for (const ReconcileItem& r : s->reconcile) findings.insert(r.id);
    for (const ReconcileItem& r : pendingItems(s->reconcile)) pending.insert(r.id);
    EXPECT_EQ(findings, w.findings);
    EXPECT_EQ(pending, expectedPending);
    EXPECT_FALSE(s->meta.storeId.empty());
  }
}

void runWorld(unsigned seed, int steps, const std::function<std::shared_ptr<StorageBackend>()>& makeBackend) {
  auto w = std::make_shared<World>(seed);
  StoreState initial;
  initial.meta = StoreMeta{"store-" + std::to_string(seed), "T0", "", "", {}};
  // The vault exists before the devices start, and they begin from the same state it was created
  // with.
  runToEnd(VaultStore::create(makeBackend(), "device-0", initial, w->now()));
  for (int d = 0; d < 3; ++d) {
    Device dev;
    dev.id = "device-" + std::to_string(d);
    // A plain pointer, because the world owns the devices and their backends; a shared_ptr in the
    // callback would form a cycle and the world would never be freed.
    World* world = w.get();
    dev.backend = std::make_shared<ScriptedBackend>(makeBackend(),
                                                    [world](Op op, const std::string&) { return randomFault(*world, op); });
    dev.state = initial;
    w->devices.push_back(std::move(dev));
  }
  asio::io_context io;
  asio::co_spawn(io, play(w, steps), asio::detached);
  io.run();
  ASSERT_EQ(w->syncsRunning, 0);

  // Read through a backend without the fault script, so the check itself meets no simulated
  // failure.
  checkConverged(*w, runToEnd(VaultStore(makeBackend(), "checker").load()), seed);
  EXPECT_GT(w->syncsDone, 0);
}

TEST(Convergence, ThreeDevicesOverTheMemoryBackend) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    auto folder = std::make_shared<test::MemoryFolder>();
    bool flat = seed % 2 == 0;  // half the seeds read the vault in one sweep
    runWorld(seed, 150, [&] { return std::make_shared<test::MemoryBackend>(folder, flat); });
    // A fatal assertion leaves only the helper it is in, so the loop has to stop itself at the
    // first failing seed.
    if (HasFatalFailure()) return;
  }
}

TEST(Convergence, ThreeDevicesOverALocalFolder) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    test::TempFolder dir;
    // Each call makes another backend on the same folder, so the devices share only what is stored
    // there.
    runWorld(seed, 120, [&] { return std::make_shared<LocalFolderBackend>(dir.str(), false); });
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace fendix
