// The controller with Drive vaults: the chooser's Drive operations, binding, two devices
// sharing a vault, the reopen at start and refreshes that must not open the browser,
// failures reported with the service's message — and the same flows on a local folder,
// which must behave alike.

#include <gtest/gtest.h>

#include <future>
#include <iostream>

#include "drive/drive_access.h"
#include "tests/drive/drive_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/make_transaction.h"
#include "tests/support/temp_folder.h"
#include "vault/ledger_controller.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

using namespace std::chrono_literals;

// The defaults fit tests that need just one movement; those that compare devices or cycles pass
// their own date or amount.
NewTransaction courses(std::string date = "2024-03-10", double montant = -20) {
  return {std::move(date), "Courses", montant, "Besoin", "Alimentation"};
}

// get() empties the future, so this can be called once for each. It would block on an unfinished
// one, since nothing runs the io context meanwhile; callers first check or wait until it is ready.
std::string failureOf(std::future<void>& done) {
  try {
    done.get();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// Sorted, so two devices can be compared whatever order their ledgers hold the movements in.
std::vector<std::string> descriptionsOf(const LedgerController& c) {
  std::vector<std::string> out;
  for (const Transaction& t : c.visibleTransactions()) out.push_back(t.description);
  std::sort(out.begin(), out.end());
  return out;
}

// One device: its data folder, its credential store (both survive a restart), its
// listener and browser, and the running controller.
struct Device {
  test::TempFolder data;
  std::shared_ptr<drive::MemoryCredentialStore> keyring = std::make_shared<drive::MemoryCredentialStore>();
  test::FakeListener listener;
  test::FakeBrowser browser;
  std::shared_ptr<drive::DriveAccess> drive;
  std::unique_ptr<LedgerController> controller;
  std::vector<std::string> log;
  // Kept here and not in the controller, so the numbering goes on after a restart instead of
  // beginning again at 1.
  int ids = 0;
};

class DriveVaults : public test::DriveTest {
 protected:
  // Time moves only when a test advances it, so an armed write or retry stays pending until then.
  test::ManualClock clock{io};  // the controllers' timers
  // The lambdas and pointers set up in newDevice and start refer to the Device itself. Holding it
  // by unique_ptr keeps its address when a second device makes the vector grow.
  std::vector<std::unique_ptr<Device>> devices;
  // Shared by all devices: each call for the time gives one millisecond more than the last,
  // whichever device asks, so two edits never carry the same time and their order is the order of
  // the calls.
  int tick = 0;
  // start() copies it into the controller and written() advances the clock by it, so a test that
  // wants another value sets it before newDevice().
  std::chrono::milliseconds writeDelay = 250ms;

  Device& newDevice() {
    devices.push_back(std::make_unique<Device>());
    Device& d = *devices.back();
    // The browser needs both pointers before start(), which builds the opener that uses it.
    d.browser.http = http;
    d.browser.listener = &d.listener;
    start(d);
    return d;
  }

  // Serves for the first start and for a restart. The data folder, credential store, listener and
  // browser come from the Device and are kept; the Drive access and the controller are made anew,
  // so what a new controller knows comes from what was stored.
  LedgerController& start(Device& d) {
    d.controller.reset();
    drive::DriveSettings ds;
    ds.google = drive::GoogleConfig::onHost(google.baseUrl(), "fendix-test-client");
    ds.http = http;
    ds.loopback = d.listener.makeWaiter(io.get_executor());
    ds.openUrl = test::urlOpener(d.browser, io);
    ds.refreshStore = std::make_shared<drive::KeyringRefreshStore>(d.keyring, d.data.path());
    ds.dataFolder = d.data.path();
    // Drive access and controller write to the same log, so log.back() is the latest line of
    // either.
    ds.log = [&d](std::string_view line) { d.log.emplace_back(line); };
    d.drive = std::make_shared<drive::DriveAccess>(std::move(ds));

    ControllerSettings s;
    s.dataFolder = d.data.path();
    s.now = [this] { return isoTimestamp(std::chrono::system_clock::time_point(1'710'064'800'000ms + ++tick * 1ms)); };
    std::string prefix = "d" + std::to_string(devices.size()) + "-";
    s.makeId = [&d, prefix] { return prefix + std::to_string(++d.ids); };
    s.log = [&d](std::string_view line) { d.log.emplace_back(line); };
    s.writeDelay = writeDelay;
    s.makeTimer = clock.timers();
    s.drive = d.drive;
    d.controller = std::make_unique<LedgerController>(io.get_executor(), std::move(s));
    // Returns once init has ended. For a device already bound to a vault, the synchronisation of
    // the reopen may still be going on; reopened() waits for it.
    run(d.controller->init());
    return *d.controller;
  }

  // Lets the device's armed write run and waits until it has ended: a vault's
  // synchronisation applies its result (the revision moves); the device copy's save
  // leaves nothing unsaved.
  void written(Device& d) {
    LedgerController& c = *d.controller;
    // Read before the clock moves, since the write's effect is recognised by comparison with it. A
    // write must be armed when this is called: with a vault and nothing to write, the revision
    // would have no reason to move.
    std::uint64_t revision = c.revision();
    bool toVault = c.hasStore();
    clock.advance(writeDelay);
    test::runUntil(io, [&] { return toVault ? c.revision() != revision : !c.unsavedChanges(); });
  }
  // Waits for the synchronisation of the reopen at start.
  void reopened(LedgerController& c) {
    test::runUntil(io, [&c] { return !c.syncing(); });
  }

  // Ends the device's run and starts it again.
  LedgerController& restart(Device& d) {
    // The controller shares ownership of the Drive access, so both have to be let go for the held
    // access token to disappear with them. The new run then has only the credential store to sign
    // in from.
    d.controller.reset();
    d.drive.reset();
    return start(d);
  }

  // The path given for POST leaves out the token requests, which are POSTs too; PATCH and DELETE
  // need no such filter.
  int driveWrites() { return google.count("POST", "/files") + google.count("PATCH", "") + google.count("DELETE", ""); }
};

// ---- the vault chooser's operations --------------------------------------------------

TEST_F(DriveVaults, ConnectSignsInOnceThenReturnsAtOnce) {
  Device& a = newDevice();
  EXPECT_FALSE(a.drive->hasSignIn());
  run(a.drive->connectDrive());
  EXPECT_EQ(a.browser.opened.size(), 1u);
  ASSERT_TRUE(a.keyring->load(std::string(kLegacyRefreshTokenKey)).has_value());

  // The first call left a valid access token in memory, so the second must neither reach the
  // server nor open a page.
  std::size_t before = google.requestCount();
  run(a.drive->connectDrive());
  EXPECT_EQ(google.requestCount(), before);
  EXPECT_EQ(a.browser.opened.size(), 1u);
}

// Budget is created first but Archives is listed first: folders come back in order of name. A
// folder counts as a vault here because it holds a .fendix file; the empty one does not.
TEST_F(DriveVaults, BrowsesFoldersAndFindsVaults) {
  std::string budget = google.addFolder("root", "Budget");
  std::string photos = google.addFolder("root", "Archives");
  google.addFile(budget, ".fendix", "{\"version\":1}");
  Device& a = newDevice();
  auto folders = run(a.drive->driveListFolders());
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (drive::DriveFolder{photos, "Archives"}));
  EXPECT_EQ(folders[1], (drive::DriveFolder{budget, "Budget"}));
  EXPECT_TRUE(run(a.drive->driveListFolders(photos)).empty());
  EXPECT_TRUE(run(a.drive->driveHasPlan(budget)));
  EXPECT_FALSE(run(a.drive->driveHasPlan(photos)));
  EXPECT_EQ(a.browser.opened.size(), 1u);  // one sign-in for all of it
}

// The user closed Google's page: "Annuler" ends the wait for the browser at once, whether
// it comes during that wait or while the stored token is still being tried.
TEST_F(DriveVaults, ACancelledSignInEndsAtOnceAndTheNextOneSignsIn) {
  Device& a = newDevice();
  // The page is opened but never answered, which leaves the sign-in waiting on the listener.
  a.browser.mode = test::BrowserMode::Ignore;
  auto waiting = boost::asio::co_spawn(io, a.drive->connectDrive(), boost::asio::use_future);
  test::runUntil(io, [&] { return a.listener.expected.has_value(); });
  a.drive->cancelSignIn();
  // One poll without waiting has to be enough: the cancelled sign-in may not depend on a timer or
  // on another answer.
  io.restart();
  io.poll();
  ASSERT_EQ(waiting.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(failureOf(waiting), drive::kSignInCancelled);
  EXPECT_FALSE(a.listener.expected.has_value());
  EXPECT_EQ(a.browser.opened.size(), 1u);

  // Now there is a stored token that the service will refuse, and a slow answer to the refresh.
  // That leaves 300 ms in which to cancel before the browser comes into play.
  a.keyring->save(std::string(kLegacyRefreshTokenKey), google.issueRefreshToken());
  google.revokeRefreshTokens();
  google.slow("POST", "/token", 300ms);
  auto trying = boost::asio::co_spawn(io, a.drive->connectDrive(), boost::asio::use_future);
  // The first attempt never got as far as an exchange, so a count of 1 means that this refresh has
  // reached the server and is awaiting its answer.
  test::runUntil(io, [&] { return google.count("POST", "/token") == 1; });
  a.drive->cancelSignIn();
  test::runUntil(io, [&] { return trying.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(failureOf(trying), drive::kSignInCancelled);
  EXPECT_EQ(a.browser.opened.size(), 1u);  // the browser was not sent to Google again
  EXPECT_FALSE(a.listener.expected.has_value());

  a.browser.mode = test::BrowserMode::SignIn;
  run(a.drive->connectDrive());
  // One page from the first attempt and one from this sign-in; the attempt cancelled during its
  // refresh added none.
  EXPECT_EQ(a.browser.opened.size(), 2u);
}

TEST_F(DriveVaults, WithoutAPortASignInFailsWithTheMessage) {
  Device& a = newDevice();
  // Changed after the controller was made: the port is looked up when a sign-in needs it, which is
  // also why the second attempt below works without a restart.
  a.listener.port = 0;
  const std::string message = "Port loopback OAuth indisponible — relancer l'application desktop.";
  try {
    run(a.controller->openDriveAt("root", "Mon Drive"));
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), message);
  }
  // The failure has to come before anything is recorded: no binding and no entry among the recent
  // vaults.
  EXPECT_FALSE(a.controller->bound());
  EXPECT_TRUE(a.controller->recentVaults().listRecentVaults().empty());

  // Once the port is there, the sign-in and the opening go through.
  a.listener.port = 43117;
  run(a.controller->openDriveAt("root", "Mon Drive"));
  EXPECT_TRUE(a.controller->bound());
  EXPECT_EQ(a.controller->coffreName(), "Mon Drive");
}

// ---- the same flows on a local folder and on Drive -----------------------------------

class BothKinds : public DriveVaults, public testing::WithParamInterface<std::string> {
 protected:
  test::TempFolder localFolder;
  std::string driveFolder = google.addFolder("root", "Budget");

  // The last part of the path is also the name of the Drive folder, so both kinds are expected to
  // show the vault as "Budget".
  std::string localPath() const { return (localFolder.path() / "Budget").string(); }
  // A local binding is identified by its path, a Drive one by its folder id and the name given to
  // it; the fields of the other kind stay empty, and the comparison with latestVault() covers them
  // all.
  StoreBinding binding() const {
    return GetParam() == "local" ? StoreBinding{"local", localPath(), "", ""}
                                 : StoreBinding{"drive", "", driveFolder, "Budget"};
  }
  void open(Device& d) {
    if (GetParam() == "local") run(d.controller->openVaultAt(binding()));
    else run(d.controller->openDriveAt(driveFolder, "Budget"));
  }
  // A backend of its own, with its own access token on Drive, so what it reads is what was really
  // written and not what a controller holds in memory.
  std::shared_ptr<StorageBackend> reader() {
    if (GetParam() == "local") return std::make_shared<LocalFolderBackend>(localPath());
    return std::make_shared<drive::GoogleDriveBackend>(std::make_shared<test::FixedToken>(google.issueAccessToken()),
                                                       http, google.baseUrl(), driveFolder);
  }
  // Loads again at each call. On Drive this sends requests too, but only reads, so driveWrites()
  // is not disturbed.
  StoreState vault() { return run(VaultStore(reader(), "reader").load()); }
};

// Each TEST_P below runs twice, once with each value.
INSTANTIATE_TEST_SUITE_P(Vaults, BothKinds, testing::Values("local", "drive"));

TEST_P(BothKinds, OpeningAnEmptyFolderAdoptsTheLedgerShownAndTheNextSyncWritesNothing) {
  Device& a = newDevice();
  a.controller->add(courses());
  // No vault is bound yet, so this waits for the device's own copy to be saved.
  written(a);
  open(a);
  EXPECT_TRUE(a.controller->bound());
  EXPECT_EQ(a.controller->coffreName(), "Budget");
  EXPECT_EQ(a.controller->recentVaults().latestVault(), binding());
  StoreState created = vault();
  ASSERT_EQ(created.transactions.size(), 1u);
  EXPECT_EQ(created.transactions[0].description, "Courses");

  if (GetParam() == "drive") {
    EXPECT_EQ(google.namesIn(driveFolder), (std::vector<std::string>{".fendix", "meta.json", "config.json",
                                                                      "imported-hashes.json", "reconcile.json", "cycles"}));
    // Forgets the creation of the vault, so that driveWrites() below counts just the second
    // synchronisation.
    google.clearRequests();
  }
  run(a.controller->syncNow());
  // The time source never gives the same value twice, so an unchanged stamp shows that meta was
  // not written again.
  EXPECT_EQ(vault().meta.lastWriteAt, created.meta.lastWriteAt);
  if (GetParam() == "drive") {
    EXPECT_EQ(driveWrites(), 0);
  }
}

TEST_P(BothKinds, OpeningAVaultShowsItsLedgerAndWritesNothingFirst) {
  Device& a = newDevice();
  a.controller->add(courses("2024-03-10"));
  open(a);
  // The movement added before the opening had armed a write; letting it finish here means the
  // state read next is settled.
  written(a);
  StoreState before = vault();

  Device& b = newDevice();
  b.controller->add(courses("2024-04-02", -99));  // shown before, dropped by the opening
  written(b);
  // The count starts just before the opening, so anything b might write while opening would show.
  google.clearRequests();
  open(b);
  ASSERT_EQ(b.controller->transactions().size(), 1u);
  // Equal ids show that b holds the very record a made. A vault that already has content replaces
  // the ledger on show, whereas an empty folder takes it over, as in the test above.
  EXPECT_EQ(b.controller->transactions()[0].id, a.controller->transactions()[0].id);
  EXPECT_EQ(vault().meta.lastWriteAt, before.meta.lastWriteAt);
  if (GetParam() == "drive") {
    EXPECT_EQ(driveWrites(), 0);
  }
}

// Each device adds a movement the other has not seen. Writing a's must bring in b's, then b's
// refresh brings in a's, so both end with the same three. A deletion on b while a is about to
// restart then checks that the cached ledger is merged with the vault and not simply kept.
TEST_P(BothKinds, TwoDevicesConvergeAndARestartTakesTheFastPath) {
  Device& a = newDevice();
  a.controller->add(courses("2024-03-10"));
  open(a);
  Device& b = newDevice();
  open(b);
  b.controller->add(NewTransaction{"2024-03-12", "Boulangerie", -4.5, "Besoin", "Alimentation"});
  written(b);
  a.controller->add(NewTransaction{"2024-02-20", "Salaire", 2100, "Revenus", "Salaire"});
  written(a);  // merging b's movement in
  EXPECT_EQ(descriptionsOf(*a.controller), (std::vector<std::string>{"Boulangerie", "Courses", "Salaire"}));
  run(b.controller->refresh());
  EXPECT_EQ(b.controller->reopenError(), "");
  EXPECT_EQ(descriptionsOf(*b.controller), descriptionsOf(*a.controller));

  // A restarts: the cached ledger at once, then the vault merged in, no browser.
  b.controller->remove(b.controller->visibleTransactions()[0].id);
  written(b);
  std::size_t signIns = a.browser.opened.size();
  LedgerController& again = restart(a);
  EXPECT_TRUE(again.bound());
  EXPECT_EQ(again.coffreName(), "Budget");
  reopened(again);
  EXPECT_FALSE(again.syncing());
  EXPECT_TRUE(again.hasStore());
  EXPECT_EQ(again.reopenError(), "");
  EXPECT_EQ(descriptionsOf(again), descriptionsOf(*b.controller));
  // Three movements less the one b removed: the deletion has reached a, and a's cached copy has
  // not brought it back.
  EXPECT_EQ(descriptionsOf(again).size(), 2u);
  EXPECT_EQ(a.browser.opened.size(), signIns);
}

// ---- sign-in at start and on focus ---------------------------------------------------

class DriveSignIn : public DriveVaults {
 protected:
  std::string folder = google.addFolder("root", "Budget");
};

TEST_F(DriveSignIn, ReopenAtStartNeverOpensTheBrowser) {
  Device& a = newDevice();
  a.controller->add(courses());
  run(a.controller->openDriveAt(folder, "Budget"));
  written(a);
  // Neither an access token issued before nor the stored refresh token works any more, so a reopen
  // that wanted to sign in could only do so through the browser.
  google.expireAccessTokens();
  google.revokeRefreshTokens();  // the sign-in is over: only the browser could renew it

  LedgerController& again = restart(a);
  reopened(again);
  EXPECT_TRUE(again.bound());      // fast path: the cached ledger stays usable
  EXPECT_TRUE(again.hasStore());   // and later writes try the vault again
  // The reopen at start puts the kind of vault before the message; the refreshes in the tests
  // below report it without that prefix.
  EXPECT_EQ(again.reopenError(), "drive: SILENT_AUTH_REQUIRED");
  EXPECT_EQ(a.log.back(), "Réouverture du coffre échouée. : SILENT_AUTH_REQUIRED");
  EXPECT_EQ(a.browser.opened.size(), 1u);  // the first sign-in only
  EXPECT_EQ(again.transactions().size(), 1u);
  EXPECT_TRUE(a.drive->driveAuth()->interactiveAllowed());  // given back after the reopen
}

TEST_F(DriveSignIn, SilentRefreshFailsWhereAManualOneOpensTheBrowser) {
  // Set before the opening, since it applies to tokens as they are issued. A held token would
  // otherwise hide the revoked refresh token.
  google.setTokenLifetime(60s);  // a token with a minute left is never used: each request renews
  Device& a = newDevice();
  run(a.controller->openDriveAt(folder, "Budget"));
  google.revokeRefreshTokens();

  // The argument makes the refresh silent: it ends in an error where a sign-in would be needed,
  // and permission to use the browser must be given back afterwards.
  run(a.controller->refresh(true));
  EXPECT_EQ(a.controller->reopenError(), "SILENT_AUTH_REQUIRED");
  EXPECT_EQ(a.browser.opened.size(), 1u);
  EXPECT_TRUE(a.drive->driveAuth()->interactiveAllowed());

  run(a.controller->refresh(false));
  EXPECT_EQ(a.controller->reopenError(), "");
  EXPECT_EQ(a.browser.opened.size(), 2u);
}

TEST_F(DriveSignIn, ARejectedTokenIsRenewedAtTheNextSynchronisation) {
  Device& a = newDevice();
  run(a.controller->openDriveAt(folder, "Budget"));
  // By its expiry time the held token still looks good, so it is sent and the service answers 401.
  // That synchronisation fails, but the token is then discarded, and the next one renews it with
  // the refresh token without opening the browser.
  google.expireAccessTokens();  // the held token dies early; the refresh token still works
  run(a.controller->refresh());
  EXPECT_EQ(a.controller->reopenError(), "Google Drive (HTTP 401) : Request had invalid authentication credentials.");
  run(a.controller->refresh());
  EXPECT_EQ(a.controller->reopenError(), "");
  EXPECT_EQ(a.browser.opened.size(), 1u);
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(DriveSignIn, AFailingDriveLeavesTheLedgerAndReportsTheServiceMessage) {
  Device& a = newDevice();
  a.controller->add(courses());
  run(a.controller->openDriveAt(folder, "Budget"));
  written(a);
  std::vector<std::string> before = descriptionsOf(*a.controller);
  // Compared after the failure to show that a synchronisation that did not finish leaves the
  // records' own stamps alone.
  std::string stamp = a.controller->transactions()[0].updatedAt;

  // The lookup fails before anything could be merged or written.
  google.fail("GET", "/drive/v3/files?q=", 500, "Backend Error");
  run(a.controller->refresh());
  EXPECT_EQ(a.controller->reopenError(), "Google Drive (HTTP 500) : Backend Error");
  EXPECT_EQ(a.log.back(), "Rafraîchissement échoué : Google Drive (HTTP 500) : Backend Error");
  EXPECT_EQ(descriptionsOf(*a.controller), before);
  EXPECT_EQ(a.controller->transactions()[0].updatedAt, stamp);
  EXPECT_TRUE(a.controller->hasStore());

  // A write that fails half-way: the change stays shown, and the next one gets through.
  google.fail("PATCH", "", 429, "Rate Limit Exceeded");
  a.controller->add(courses("2024-03-11", -7));
  // Taken before the clock moves. A failed write is recognised by its log line, not by a new
  // revision as in written().
  std::size_t logged = a.log.size();
  clock.advance(writeDelay);
  test::runUntil(io, [&] { return a.log.size() > logged; });
  EXPECT_EQ(a.log.back(), "Synchronisation échouée : Google Drive (HTTP 429) : Rate Limit Exceeded");
  // The movement added just before stays visible although the vault did not take it.
  EXPECT_EQ(a.controller->visibleTransactions().size(), 2u);
  run(a.controller->refresh());
  EXPECT_EQ(a.controller->reopenError(), "");
  auto reader = std::make_shared<drive::GoogleDriveBackend>(std::make_shared<test::FixedToken>(google.issueAccessToken()),
                                                            http, google.baseUrl(), folder);
  // Read through a separate backend: the refresh also delivered the change whose write had failed.
  EXPECT_EQ(run(VaultStore(reader, "reader").load()).transactions.size(), 2u);
}

// A failed write is retried without opening the browser: a sign-in it needs waits for
// the user's own refresh.
TEST_F(DriveSignIn, AFailedWriteIsRetriedWithoutOpeningTheBrowser) {
  // With tokens that are never reused, the retry below has to sign in and so meets the revoked
  // refresh token.
  google.setTokenLifetime(60s);  // each request renews its token
  Device& a = newDevice();
  run(a.controller->openDriveAt(folder, "Budget"));
  google.fail("GET", "/drive/v3/files?q=", 500, "Backend Error");
  a.controller->add(courses());
  std::size_t logged = a.log.size();
  clock.advance(writeDelay);
  test::runUntil(io, [&] { return a.log.size() > logged; });
  EXPECT_EQ(a.controller->reopenError(), "Google Drive (HTTP 500) : Backend Error");

  google.revokeRefreshTokens();  // from now on only the browser can sign in
  logged = a.log.size();
  // The failure armed a retry, and one second is enough to reach it. It runs silently, so its
  // message changes to the sign-in error while the number of opened pages stays at 1.
  clock.advance(1s);
  test::runUntil(io, [&] { return a.log.size() > logged; });
  EXPECT_EQ(a.controller->reopenError(), "SILENT_AUTH_REQUIRED");
  EXPECT_EQ(a.browser.opened.size(), 1u);
  EXPECT_TRUE(a.drive->driveAuth()->interactiveAllowed());

  run(a.controller->refresh());  // the banner's button
  EXPECT_EQ(a.controller->reopenError(), "");
  EXPECT_EQ(a.browser.opened.size(), 2u);
  // The user's refresh signs in and also delivers the pending movement, so nothing is left to
  // write.
  EXPECT_FALSE(a.controller->unsavedChanges());
}

TEST_F(DriveSignIn, OpeningFailsBeforeBindingWhenDriveFails) {
  Device& a = newDevice();
  a.controller->add(courses());
  // Signing in first makes sure that the failure below comes from the Drive lookup and not from
  // the sign-in.
  run(a.drive->connectDrive());
  google.fail("GET", "/drive/v3/files?q=", 503, "The service is currently unavailable.");
  try {
    run(a.controller->openDriveAt(folder, "Budget"));
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Google Drive (HTTP 503) : The service is currently unavailable.");
  }
  // A failed opening leaves everything as it was: no binding, the same ledger, no recent vault,
  // and no half-made vault in the folder.
  EXPECT_FALSE(a.controller->bound());
  EXPECT_EQ(a.controller->visibleTransactions().size(), 1u);
  EXPECT_TRUE(a.controller->recentVaults().listRecentVaults().empty());
  EXPECT_TRUE(google.namesIn(folder).empty());
}

// ---- how many requests a synchronisation costs -------------------------------------------

TEST_F(DriveSignIn, RequestsOfASynchronisationOnA120CycleVault) {
  // The clock is not advanced in this test, so no armed write can add requests to the counts. It
  // has to be set before newDevice(), which passes it to the controller.
  writeDelay = 1h;  // each synchronisation below is started by hand
  Device& a = newDevice();
  std::vector<Transaction> list;
  for (int i = 0; i < 120; ++i) {
    // One movement on the 10th of each month for ten years: i = 0 gives 2015-01-10 and i = 119
    // gives 2015 + 9 and month 12, so 2024-12-10.
    int year = 2015 + i / 12, month = 1 + i % 12;
    // Ten characters for the date and one for the terminating zero.
    char date[11];
    std::snprintf(date, sizeof date, "%04d-%02d-10", year, month);
    list.push_back(test::make({.id = "t" + std::to_string(i), .date = date, .montant = -10.0 - i}));
  }
  a.controller->replaceAll(list);
  run(a.controller->openDriveAt(folder, "Budget"));
  // One entry for each month confirms that the vault has the size the measurement is about.
  ASSERT_EQ(google.namesIn(*google.idAt(folder, "cycles")).size(), 120u);

  google.clearRequests();
  run(a.controller->syncNow());
  std::size_t unchanged = google.requestCount();
  EXPECT_EQ(driveWrites(), 0);

  // Counts the requests since the last clearRequests(), so it has to be called before the next
  // one; that is why the text for the unchanged case is kept in a variable.
  auto breakdown = [&] {
    return std::to_string(google.count("GET", "/files?q=")) + " listings or lookups, " +
           std::to_string(google.count("GET", "alt=media")) + " downloads, " + std::to_string(driveWrites()) +
           " writes, " + std::to_string(google.count("POST", "/token")) + " token requests";
  };
  std::string unchangedDetail = breakdown();

  google.clearRequests();
  // The month after the last one in the list, so the synchronisation has to create a cycle and not
  // just change one.
  a.controller->add(courses("2025-01-10"));  // a new cycle
  run(a.controller->syncNow());
  std::size_t oneAdded = google.requestCount();

  // The two totals are recorded and printed, not checked: the test fails on a write without a
  // change, but not on a higher number of requests.
  RecordProperty("requests_sync_unchanged", static_cast<int>(unchanged));
  RecordProperty("requests_sync_one_added", static_cast<int>(oneAdded));
  std::cout << "[ requests ] 120-cycle vault, synchronisation without change: " << unchanged << " (" << unchangedDetail
            << "); with one added movement: " << oneAdded << " (" << breakdown() << ")\n";
  a.controller->switchStore();  // drops the write still armed
}

}  // namespace
}  // namespace fendix
