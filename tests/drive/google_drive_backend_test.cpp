// The Drive backend against the fake Drive: its requests, its id maps, paging, and
// failures that must never read as "not found".

#include <gtest/gtest.h>

#include "drive/google_drive_backend.h"
#include "tests/drive/drive_fixture.h"
#include "vault/vault_store.h"

namespace fendix::drive {
namespace {

using namespace std::chrono_literals;

// Runs GoogleDriveBackend over real HTTP against the fake server and judges it from both sides: by
// the results and id maps it exposes, and by the requests and files the server saw. The tests
// share a vault folder and a token, but the id maps belong to a single backend, so a second call
// to `make` acts as another device or a restart. Request counts run on until `clearRequests`,
// which is why tests clear them before measuring a later step.
class DriveBackend : public test::DriveTest {
 protected:
  // `google` is a base class member, so it is already constructed when these two initialisers call
  // it.
  std::string vault = google.addFolder("root", "Budget");
  std::string token = google.issueAccessToken();

  // The new backend starts with no file ids, whatever earlier ones learned; an empty `folder`
  // means the shared vault.
  std::shared_ptr<GoogleDriveBackend> make(const std::string& folder = "") {
    return std::make_shared<GoogleDriveBackend>(std::make_shared<test::FixedToken>(token), http, google.baseUrl(),
                                                folder.empty() ? vault : folder);
  }
  int lookups() { return google.count("GET", "/drive/v3/files?q="); }
  int writes() {
    // The empty target puts no condition on the path, so uploads, folder creations, updates and
    // deletions all count.
    return google.count("POST", "") + google.count("PATCH", "") + google.count("DELETE", "");
  }
};

TEST_F(DriveBackend, ReadOfAMissingPathSendsNoDownload) {
  auto b = make();
  EXPECT_EQ(run(b->read("meta.json")), std::nullopt);
  EXPECT_EQ(run(b->read("cycles/2024-03.json")), std::nullopt);
  // The lookup alone settles that a path is absent.
  EXPECT_EQ(google.count("GET", "alt=media"), 0);
  EXPECT_FALSE(run(b->exists(".fendix")));
  // A miss leaves no entry behind in the map.
  EXPECT_TRUE(b->fileIds().empty());
  EXPECT_EQ(b->folderIds().size(), 1u);  // only the vault folder itself
}

TEST_F(DriveBackend, FirstWriteCreatesTheFolderAndUploadsThenUpdatesById) {
  auto b = make();
  run(b->write("cycles/2024-03.json", "[1]"));
  std::optional<std::string> cycles = google.idAt(vault, "cycles");
  ASSERT_TRUE(cycles.has_value());
  EXPECT_EQ(b->folderIds().at("cycles"), *cycles);
  EXPECT_EQ(google.contentAt(vault, "cycles/2024-03.json"), "[1]");

  // The requests: folder lookup, folder creation, file lookup, multipart upload.
  auto sent = google.requests();
  // This must stop the test on a mismatch, because the lines below index up to sent[3].
  ASSERT_EQ(sent.size(), 4u);
  // The value of q is percent-encoded as a whole, while the commas and parentheses of `fields` go
  // out as they are.
  EXPECT_EQ(sent[0].target, "/drive/v3/files?q=" + percentEncode("name='cycles' and '" + vault +
                                                                    "' in parents and mimeType='application/vnd.google-apps.folder' and trashed=false") +
                                "&fields=nextPageToken,files(id,name)");
  EXPECT_EQ(sent[0].authorization, "Bearer " + token);
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].target, "/drive/v3/files");
  EXPECT_EQ(sent[1].contentType, "application/json");
  EXPECT_EQ(sent[1].body,
            R"({"name":"cycles","parents":[")" + vault + R"("],"mimeType":"application/vnd.google-apps.folder"})");
  // The parent is now the id of the folder just created, and unlike the folder lookup this query
  // sets no mimeType.
  EXPECT_EQ(sent[2].target, "/drive/v3/files?q=" +
                                percentEncode("name='2024-03.json' and '" + *cycles + "' in parents and trashed=false") +
                                "&fields=nextPageToken,files(id,name)");
  EXPECT_EQ(sent[3].target, "/upload/drive/v3/files?uploadType=multipart&fields=id");
  EXPECT_EQ(sent[3].contentType, "multipart/related; boundary=zb-boundary");
  // The body is compared byte for byte: CRLF line ends, an empty line between part headers and
  // content, and a last delimiter that ends in "--" with nothing after it.
  EXPECT_EQ(sent[3].body,
            "--zb-boundary\r\n"
            "Content-Type: application/json; charset=UTF-8\r\n"
            "\r\n"
            R"({"name":"2024-03.json","parents":[")" + *cycles + R"("]})" "\r\n"
            "--zb-boundary\r\n"
            "Content-Type: application/json\r\n"
            "\r\n"
            "[1]\r\n"
            "--zb-boundary--");

  google.clearRequests();
  run(b->write("cycles/2024-03.json", "[2]"));
  sent = google.requests();
  // With the id in the map, a rewrite costs one request: no lookup, and just the content, since
  // name and parent stay the same.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].target, "/upload/drive/v3/files/" + b->fileIds().at("cycles/2024-03.json") + "?uploadType=media");
  EXPECT_EQ(sent[0].contentType, "application/json");
  EXPECT_EQ(google.contentAt(vault, "cycles/2024-03.json"), "[2]");
  // Drive lets two files in a folder share a name, so a repeated creation would show here as a
  // second entry.
  EXPECT_EQ(google.namesIn(*cycles).size(), 1u);
}

TEST_F(DriveBackend, ListOfAMissingFolderIsEmptyAndCreatesNothing) {
  auto b = make();
  EXPECT_TRUE(run(b->list("cycles")).empty());
  EXPECT_EQ(writes(), 0);
  EXPECT_TRUE(google.namesIn(vault).empty());

  std::string cycles = google.addFolder(vault, "cycles");
  google.addFile(cycles, "2024-02.json", "[]");
  google.addFolder(cycles, "archives");
  google.addFile(cycles, "2024-03.json", "[]");
  // The subfolder "archives" is left out, and the names come back relative to the folder, without
  // "cycles/".
  EXPECT_EQ(run(make()->list("cycles")), (std::vector<std::string>{"2024-02.json", "2024-03.json"}));
}

TEST_F(DriveBackend, RemoveDeletesOnlyWhatExistsAndForgetsTheId) {
  auto b = make();
  run(b->remove("meta.json"));
  // Removing an unknown path costs one lookup, and its empty answer ends the work without an
  // error.
  EXPECT_EQ(lookups(), 1);
  EXPECT_EQ(google.count("DELETE", ""), 0);

  run(b->write("meta.json", "{}"));
  EXPECT_TRUE(run(b->exists("meta.json")));
  google.clearRequests();
  run(b->remove("meta.json"));
  EXPECT_EQ(google.count("DELETE", ""), 1);
  EXPECT_FALSE(google.idAt(vault, "meta.json").has_value());
  EXPECT_FALSE(run(b->exists("meta.json")));  // asked again, not answered from the map
  // The count covers both calls since the clearing: the removal used the stored id and asked
  // nothing, so the single lookup belongs to `exists`.
  EXPECT_EQ(lookups(), 1);
}

TEST_F(DriveBackend, NamesWithQuotesAndBackslashesAreEscapedInQueries) {
  auto b = make();
  // Unescaped, the third name would close the quoted value early and turn the query into one that
  // matches nearly every other file.
  for (std::string name : {"l'an dernier.json", "a\\b.json", "x' or name!='y"}) {
    run(b->write(name, "\"" + name + "\""));
    // The writing backend already holds the id; a fresh one has to find the file through the
    // escaped query.
    auto fresh = make();
    EXPECT_EQ(run(fresh->read(name)), "\"" + name + "\"") << name;
  }
  // Three files mean that no write took another name's file for its own.
  EXPECT_EQ(google.namesIn(vault).size(), 3u);
}

TEST_F(DriveBackend, ReadAllFlatSweepsTheVaultAndCyclesOnly) {
  // The seven files in cycles alone need three pages, so a sweep that stopped after the first
  // would lose some.
  google.setDefaultPageSize(3);  // the listings come in pages
  google.addFile(vault, ".fendix", "{\"version\":1}");
  google.addFile(vault, "meta.json", "{}");
  std::string cycles = google.addFolder(vault, "cycles");
  std::string other = google.addFolder(vault, "archives");
  google.addFile(other, "2020-01.json", "[\"old\"]");
  for (int m = 1; m <= 7; ++m) google.addFile(cycles, "2024-0" + std::to_string(m) + ".json", std::to_string(m));
  // Together with "archives" this gives a folder beside cycles and one below it, and files from
  // neither may appear.
  std::string deeper = google.addFolder(cycles, "2023");
  google.addFile(deeper, "2023-01.json", "[]");
  google.addFile(vault, "notes.txt", "");

  auto b = make();
  VaultFiles files = run(b->readAllFlat());
  std::vector<std::string> paths;
  for (auto& e : files.entries()) paths.push_back(e.first);
  // The order is part of the check: the vault's own files come first, then those of cycles with
  // their folder prefix.
  EXPECT_EQ(paths, (std::vector<std::string>{".fendix", "meta.json", "notes.txt", "cycles/2024-01.json",
                                             "cycles/2024-02.json", "cycles/2024-03.json", "cycles/2024-04.json",
                                             "cycles/2024-05.json", "cycles/2024-06.json", "cycles/2024-07.json"}));
  EXPECT_EQ(*files.find("cycles/2024-05.json"), "5");
  // An empty file is an entry with empty text, not a missing one.
  EXPECT_EQ(*files.find("notes.txt"), "");
  EXPECT_EQ(b->folderIds().at("cycles"), cycles);
  // Three files in the vault and seven in cycles; the skipped folders add no file ids.
  EXPECT_EQ(b->fileIds().size(), 10u);
  EXPECT_EQ(google.count("GET", "alt=media"), 10);

  // The ids are known now: a write goes straight to an update.
  google.clearRequests();
  run(b->write("cycles/2024-02.json", "[]"));
  EXPECT_EQ(google.requestCount(), 1u);
  EXPECT_EQ(google.count("PATCH", ""), 1);

  // The next sweep downloads only the files whose version moved: the one just written,
  // the one another device rewrote, and a new one.
  run(make()->write("cycles/2024-05.json", "[\"autre appareil\"]"));
  google.addFile(cycles, "2024-08.json", "8");
  google.clearRequests();
  files = run(b->readAllFlat());
  // The three are 2024-02, 2024-05 and 2024-08. The other eight of the 11 entries come from what
  // this backend kept from its first sweep, so 2024-07 still reads "7" without a download.
  EXPECT_EQ(google.count("GET", "alt=media"), 3);
  EXPECT_EQ(files.size(), 11u);
  EXPECT_EQ(*files.find("cycles/2024-02.json"), "[]");
  EXPECT_EQ(*files.find("cycles/2024-05.json"), "[\"autre appareil\"]");
  EXPECT_EQ(*files.find("cycles/2024-07.json"), "7");
  EXPECT_EQ(*files.find("cycles/2024-08.json"), "8");
}

TEST_F(DriveBackend, ReadAllFlatLeavesOutAFileDeletedMeanwhileButFailsOnErrors) {
  std::string meta = google.addFile(vault, "meta.json", "{}");
  google.addFile(vault, "config.json", "{}");
  // The listing still names the file but its download answers 404, as when it is deleted between
  // the two requests.
  google.fail("GET", meta + "?alt=media", 404, "File not found: " + meta + ".");
  auto b = make();
  VaultFiles files = run(b->readAllFlat());
  EXPECT_EQ(files.size(), 1u);
  EXPECT_FALSE(b->fileIds().count("meta.json"));

  // Any other failure has to fail the whole sweep, because a result without meta.json would look
  // like a vault that has none.
  google.fail("GET", meta + "?alt=media", 503, "The service is currently unavailable.");
  EXPECT_EQ(failure(make()->readAllFlat()), "Google Drive (HTTP 503) : The service is currently unavailable.");
}

TEST_F(DriveBackend, ListFoldersGivesAtMost200ByName) {
  // The vault is passed as parent here and has no subfolders; the later call omits the parent and
  // gets the folders of the root.
  EXPECT_TRUE(run(listFolders(std::make_shared<test::FixedToken>(token), http, google.baseUrl(), vault)).empty());
  // Creation runs from 205 down to 1, so the expected order cannot come from creation order.
  // Padding to three digits makes name order match number order: 7 becomes "007".
  for (int i = 205; i > 0; --i) google.addFolder("root", "Dossier " + std::string(i < 100 ? "0" : "") + (i < 10 ? "0" : "") + std::to_string(i));
  // This name sorts before "Dossier 001", so a listing that let files through would show it at
  // index 1.
  google.addFile("root", "Dossier 000 (un fichier)", "");
  auto folders = run(listFolders(std::make_shared<test::FixedToken>(token), http, google.baseUrl()));
  // "Budget" takes the first place, which leaves 199 of the 205 numbered folders and makes
  // "Dossier 199" the last.
  ASSERT_EQ(folders.size(), 200u);
  EXPECT_EQ(folders.front().name, "Budget");
  EXPECT_EQ(folders[1].name, "Dossier 001");
  EXPECT_EQ(folders.back().name, "Dossier 199");
  EXPECT_EQ(folders[1].id, google.idAt("root", "Dossier 001"));
  auto last = google.requests().back();
  EXPECT_NE(last.target.find("&orderBy=name&pageSize=200"), std::string::npos);
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(DriveBackend, ErrorsCarryTheServiceMessageAndAreNeverTakenForAbsence) {
  struct Case {
    int status;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{500, "Internal Error"}, {429, "Rate Limit Exceeded"}, {403, "Forbidden"}}) {
    auto b = make();
    google.fail("GET", "/drive/v3/files?q=", c.status, c.message);
    std::string expected = "Google Drive (HTTP " + std::to_string(c.status) + ") : " + c.message;
    EXPECT_EQ(failure(b->read("meta.json")), expected);
    // An injected failure answers one request and is then used up, so it is set again before each
    // call.
    google.fail("GET", "/drive/v3/files?q=", c.status, c.message);
    EXPECT_EQ(failure(b->exists(".fendix")), expected);
    // A failed lookup never leads to an upload of a second file of the same name.
    google.fail("GET", "/drive/v3/files?q=", c.status, c.message);
    EXPECT_EQ(failure(b->write("meta.json", "{}")), expected);
    // After three failed calls the maps are as they were at the start: no file id, and just the
    // vault folder.
    EXPECT_TRUE(b->fileIds().empty());
    EXPECT_EQ(b->folderIds().size(), 1u);
  }
  EXPECT_EQ(writes(), 0);
}

TEST_F(DriveBackend, FailedCreationsStoreNoIdAndTheNextWriteMakesOneFile) {
  auto b = make();
  // The first attempt fails at creating the folder, before any upload.
  google.fail("POST", "/drive/v3/files", 500, "Backend Error");
  EXPECT_EQ(failure(b->write("cycles/2024-03.json", "[1]")), "Google Drive (HTTP 500) : Backend Error");
  // The second attempt creates the folder and fails at the upload, so the folder exists from here
  // on while the file does not.
  google.fail("POST", "/upload/drive/v3/files", 500, "Backend Error");
  EXPECT_EQ(failure(b->write("cycles/2024-03.json", "[1]")), "Google Drive (HTTP 500) : Backend Error");
  EXPECT_FALSE(b->fileIds().count("cycles/2024-03.json"));
  run(b->write("cycles/2024-03.json", "[1]"));
  // A single "cycles" shows that the third attempt reused the folder left by the second.
  EXPECT_EQ(google.namesIn(vault), std::vector<std::string>{"cycles"});
  EXPECT_EQ(google.namesIn(*google.idAt(vault, "cycles")), std::vector<std::string>{"2024-03.json"});
}

TEST_F(DriveBackend, AnswersThatCannotBeUsedFail) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // All five answers have status 200, so the body has to be checked too: not JSON, no `files`
  // array, an entry without an id, then an upload answer whose id is missing and one whose id is
  // empty.
  for (const Case& c : std::vector<Case>{
           {"GET", "/drive/v3/files?q=", 200, "<html>captive portal</html>"},
           {"GET", "/drive/v3/files?q=", 200, R"({"kind":"drive#fileList"})"},
           {"GET", "/drive/v3/files?q=", 200, R"({"files":[{"name":"meta.json"}]})"},
           {"POST", "/upload/drive/v3/files", 200, R"({"name":"meta.json"})"},
           {"POST", "/upload/drive/v3/files", 200, R"({"id":""})"},
       }) {
    auto b = make();
    google.failWithBody(c.method, c.target, c.status, c.body);
    std::string message = failure(b->write("meta.json", "{}"));
    // Searching backwards from position 0 can match only there, so this tests for a prefix.
    EXPECT_EQ(message.rfind("Réponse Google Drive", 0), 0u) << c.body << " → " << message;
    EXPECT_TRUE(b->fileIds().empty()) << c.body;
  }
  // An unusable lookup answer must not be read as "no such file", which would lead to an upload.
  EXPECT_TRUE(google.namesIn(vault).empty());
}

TEST_F(DriveBackend, IdsTheServiceNoLongerKnowsAreLookedUpAgain) {
  auto b = make();
  run(b->write("cycles/2024-03.json", "[1]"));
  run(b->write("meta.json", "{}"));

  // Another device deleted meta.json: read finds nothing, write makes it again.
  google.deleteFile(*google.idAt(vault, "meta.json"));
  // The map still holds the deleted file's id; the read has to turn that into absence, not an
  // error.
  EXPECT_EQ(run(b->read("meta.json")), std::nullopt);
  run(b->write("meta.json", "{\"a\":1}"));
  EXPECT_EQ(google.contentAt(vault, "meta.json"), "{\"a\":1}");

  // ... and the whole cycles folder: the write recreates the folder and the file.
  google.deleteFile(*google.idAt(vault, "cycles"));
  // Here both the file id and the folder id in the maps are stale, so updating the file or
  // creating it under the old folder would not do.
  run(b->write("cycles/2024-03.json", "[2]"));
  EXPECT_EQ(google.contentAt(vault, "cycles/2024-03.json"), "[2]");
  EXPECT_EQ(b->folderIds().at("cycles"), google.idAt(vault, "cycles"));

  // A file replaced by another of the same name: the update goes to the new one.
  std::string old = *google.idAt(vault, "meta.json");
  google.deleteFile(old);
  // The path is the same but the id differs, so the write has to find the new id by name and must
  // not create another file.
  std::string replacement = google.addFile(vault, "meta.json", "{}");
  run(b->write("meta.json", "{\"b\":2}"));
  EXPECT_EQ(b->fileIds().at("meta.json"), replacement);
  EXPECT_EQ(google.contentAt(vault, "meta.json"), "{\"b\":2}");

  // Removing a file someone else removed already is quiet.
  google.deleteFile(replacement);
  // The map still holds the replacement's id, so the removal meets a file that is gone; the wanted
  // state is reached, and the id is dropped all the same.
  EXPECT_NO_THROW(run(b->remove("meta.json")));
  EXPECT_FALSE(b->fileIds().count("meta.json"));
}

TEST_F(DriveBackend, AVaultFolderThatIsGoneFailsWithTheServiceMessage) {
  auto b = make();
  google.deleteFile(vault);
  std::string message = failure(b->readAllFlat());
  // The vault's id is given from outside and is not looked up by name, so unlike cycles it is not
  // recreated. An empty result here would pass for a new, empty vault.
  EXPECT_EQ(message, "Google Drive (HTTP 404) : File not found: " + vault + ".");
  EXPECT_EQ(failure(b->write("meta.json", "{}")), message);
}

}  // namespace
}  // namespace fendix::drive
