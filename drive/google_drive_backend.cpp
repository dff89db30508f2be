/*
 * Maps vault paths to Drive ids and turns reads, writes, listings and deletions into authorized
 * HTTP requests. A public storage operation goes through withFreshIds to its Once step, which
 * resolves ids with fileId or folderId and then sends its request through call. A 404 becomes
 * StaleId, whose id forgetId removes from the shared maps before another attempt. readAllFlat
 * takes another path: it lists, fills the same maps, and lets several workers download what its
 * version cache cannot supply. The maps and the cache have no lock, so the coroutines of one
 * backend must not run in parallel threads.
 */
#include "drive/google_drive_backend.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <limits>

#include "vault/later.h"

namespace fendix::drive {

namespace asio = boost::asio;

namespace {

// How many downloads of one readAllFlat run at the same time.
constexpr std::size_t kConcurrentDownloads = 16;
// With this limit the size test in query does not stop a listing early, so it runs to the last
// page.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kCycles = "cycles";

// A 404: the service does not know the id the request named (deleted or trashed by
// another device since it was looked up).
class StaleId : public DriveError {
 public:
  // The id travels with the exception so that withFreshIds and downloadWorker know which map
  // entries to drop. Callers outside see an ordinary DriveError with status 404.
  StaleId(std::string staleId, const std::string& message) : DriveError(404, message), id(std::move(staleId)) {}
  std::string id;
};

// "Google Drive (HTTP 500) : Backend Error": the status and the service's own words.
std::string serviceMessage(const HttpResponse& r) {
  std::string detail;
  // Two error shapes are understood: an object with a "message", and a plain string with an
  // optional "error_description". For status 400,
  // {"error":"invalid_grant","error_description":"Expired"} gives "Google Drive (HTTP 400) :
  // invalid_grant Expired".
  try {
    json::Value body = json::parse(r.body);
    if (const json::Value* e = body.find("error")) {
      if (const json::Value* m = e->find("message"); m && m->isString()) {
        detail = m->asString();
      } else if (e->isString()) {
        detail = e->asString();
        if (const json::Value* d = body.find("error_description"); d && d->isString()) detail += " " + d->asString();
      }
    }
  } catch (const json::ParseError&) {
    // Not JSON (a proxy's page): the status says enough.
  }
  std::string text = "Google Drive (HTTP " + std::to_string(r.status) + ")";
  if (!detail.empty()) text += " : " + detail;
  return text;
}

// Raises the failure an error status stands for; `id` is the id the request named.
void check(const HttpResponse& r, const std::string& id) {
  if (r.ok()) return;
  // 404 must be tested before the general case, since only StaleId leads to a retry. For a query,
  // a creation or an upload the id is the parent folder's; for update, download and deletion it is
  // the file's own.
  if (r.status == 404) throw StaleId(id, serviceMessage(r));
  throw DriveError(r.status, serviceMessage(r));
}

// For answers whose status was a success but whose content cannot be used; the DriveError then
// carries that success status.
[[noreturn]] void unexpected(const HttpResponse& r, std::string_view what) {
  throw DriveError(r.status, "Réponse Google Drive inattendue : " + std::string(what));
}

// Turns a parse failure into a DriveError, so callers handle one exception type for a bad answer.
json::Value parseAnswer(const HttpResponse& r) {
  try {
    return json::parse(r.body);
  } catch (const json::ParseError& e) {
    throw DriveError(r.status, std::string("Réponse Google Drive illisible : ") + e.what());
  }
}

// Returns a reference into `entry`, so the result must be copied before the entry dies.
// createFolder and upload pass a temporary, which lives just long enough for co_return to copy the
// string. An empty "id" counts as missing, because it would build a URL naming no file; an empty
// "name" is accepted.
const std::string& stringField(const HttpResponse& r, const json::Value& entry, std::string_view key) {
  const json::Value* v = entry.find(key);
  if (!v || !v->isString() || (key == "id" && v->asString().empty()))
    unexpected(r, "champ « " + std::string(key) + " » manquant");
  return v->asString();
}

// The terms hold raw text with only the query quoting applied; query percent-encodes the joined
// expression as a whole, so encoding here would double it.
std::string nameTerm(std::string_view name) { return "name='" + queryValue(name) + "'"; }
std::string parentTerm(std::string_view id) { return "'" + queryValue(id) + "' in parents"; }
const std::string kFolderTerm = "mimeType='" + std::string(kFolderMimeType) + "'";
const std::string kNotFolderTerm = "mimeType!='" + std::string(kFolderMimeType) + "'";
const std::string kLiveTerm = "trashed=false";

// Joins with " and " between terms only: three terms a, b, c give "a and b and c".
std::string allOf(std::initializer_list<std::string> terms) {
  std::string q;
  for (const std::string& t : terms) {
    if (!q.empty()) q += " and ";
    q += t;
  }
  return q;
}

// {"name":…,"parents":[…]} and, for a folder, its MIME type: compact, in this order.
std::string metadata(std::string_view name, std::string_view parentId, bool folder) {
  // A folder "cycles" in "root" gives
  // {"name":"cycles","parents":["root"],"mimeType":"application/vnd.google-apps.folder"}.
  // appendQuoted writes the names, so they are not pasted in raw.
  std::string out = "{\"name\":";
  json::appendQuoted(out, name);
  out += ",\"parents\":[";
  json::appendQuoted(out, parentId);
  out += "]";
  if (folder) {
    out += ",\"mimeType\":";
    json::appendQuoted(out, kFolderMimeType);
  }
  out += "}";
  return out;
}

std::vector<Header> headerList(std::string name, std::string value) {
  std::vector<Header> h;
  h.emplace_back(std::move(name), std::move(value));
  return h;
}
std::vector<Header> jsonType() { return headerList("Content-Type", "application/json"); }
std::vector<Header> noHeaders() { return {}; }

bool under(const std::string& path, const std::string& folder) {
  // The "/" test keeps siblings apart: "cycles/a.json" is under "cycles", but "cycles2/a.json" is
  // not. The strict size test excludes the folder itself and keeps the index in range.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

// Cuts at the last slash: "a/b/c" gives ("a/b", "c"). The folder part is always shorter than a
// path that has a slash and is empty otherwise, which is what ends the recursion in folderId.
std::pair<std::string, std::string> split(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::string queryValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash needs escaping too, or one at the end of a name would escape the closing
    // quote. "l'an" becomes "l\'an".
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

GoogleDriveBackend::GoogleDriveBackend(std::shared_ptr<AccessTokenSource> auth, std::shared_ptr<HttpClient> http,
                                       std::string apiUrl, std::string folderId)
    : auth_(std::move(auth)),
      http_(std::move(http)),
      driveBase_(apiUrl + "/drive/v3"),
      uploadBase_(apiUrl + "/upload/drive/v3") {
  // The vault folder is the entry for the empty path. Path resolution ends on it, and subFolders
  // and readAllFlat read it with at(), so it must stay in the map.
  folderIds_[""] = std::move(folderId);
}

// ---- requests ------------------------------------------------------------------------

Task<std::vector<Header>> GoogleDriveBackend::authHeaders() {
  std::string token = co_await auth_->getAccessToken();
  std::vector<Header> headers;
  headers.emplace_back("Authorization", "Bearer " + token);
  co_return headers;
}

Task<HttpResponse> GoogleDriveBackend::call(std::string method, std::string url, std::vector<Header> headers,
                                            std::string body) {
  std::vector<Header> all = co_await authHeaders();
  // Skips the 7 characters of "Bearer ". This relies on authHeaders putting Authorization first
  // with exactly that prefix, and on running before the caller's headers are appended.
  std::string token = all.front().second.substr(7);
  all.insert(all.end(), headers.begin(), headers.end());
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(all);
  request.body = std::move(body);
  HttpResponse r = co_await http_->send(std::move(request));
  // Reports the very token this request used, as another coroutine may have obtained a newer one
  // meanwhile. The 401 answer is still returned, so check raises it and nothing is resent here.
  if (r.status == 401) auth_->rejectAccessToken(token);
  co_return r;
}

// `fields` and `extra` go into the URL unencoded and must already be valid there. `fields` has to
// include nextPageToken, or the listing would end after its first page. `parentId` is not sent
// separately; it is the id blamed if the service answers 404.
Task<std::vector<json::Value>> GoogleDriveBackend::query(std::string q, std::string fields, std::string extra,
                                                         std::size_t limit, std::string parentId) {
  std::vector<json::Value> found;
  std::string pageToken;
  do {
    std::string url = driveBase_ + "/files?q=" + percentEncode(q) + "&fields=" + fields + extra;
    if (!pageToken.empty()) url += "&pageToken=" + percentEncode(pageToken);
    HttpResponse r = co_await call("GET", std::move(url), noHeaders(), "");
    check(r, parentId);
    json::Value body = parseAnswer(r);
    const json::Value* files = body.find("files");
    if (!files || !files->isArray()) unexpected(r, "liste « files » absente");
    for (const json::Value& f : files->asArray()) {
      if (!f.isObject()) unexpected(r, "entrée de « files » invalide");
      // The entry is copied because the parsed body dies at the end of this page.
      found.push_back(f);
      // Tested after adding, so a limit of 1 returns the first match without asking for another
      // page. A limit of 0 would still return one entry.
      if (found.size() >= limit) co_return found;
    }
    const json::Value* next = body.find("nextPageToken");
    std::string nextToken = next && next->isString() ? next->asString() : "";
    // A page token that repeats itself would make this loop ask for the same page forever.
    if (!nextToken.empty() && nextToken == pageToken) unexpected(r, "page suivante identique");
    pageToken = std::move(nextToken);
  } while (!pageToken.empty());
  co_return found;
}

Task<std::optional<std::string>> GoogleDriveBackend::lookup(std::string q, std::string parentId) {
  // Asks for one match, so when several files share the name the first one the service lists wins.
  // A page that is empty but has a next token does not end the search, as query goes on to the
  // next page.
  std::vector<json::Value> files = co_await query(std::move(q), "nextPageToken,files(id,name)", "", 1, parentId);
  if (files.empty()) co_return std::nullopt;
  const json::Value* id = files.front().find("id");
  // The response is gone once query returns, hence the literal 200: query throws on error statuses
  // before this point.
  if (!id || !id->isString() || id->asString().empty())
    throw DriveError(200, "Réponse Google Drive inattendue : champ « id » manquant");
  co_return id->asString();
}

Task<std::string> GoogleDriveBackend::createFolder(std::string name, std::string parentId) {
  HttpResponse r =
      co_await call("POST", driveBase_ + "/files", jsonType(), metadata(name, parentId, true));
  check(r, parentId);
  co_return stringField(r, parseAnswer(r), "id");
}

Task<std::string> GoogleDriveBackend::upload(std::string name, std::string parentId, std::string text) {
  const std::string boundary(kUploadBoundary);
  // A multipart/related body has the metadata part first and the content part second, each
  // introduced by the boundary, with two more dashes closing the last. The blank line ends a
  // part's headers. The boundary must match the one in the Content-Type header and must not occur
  // as a delimiter line inside `text`.
  std::string body = "--" + boundary + "\r\n" + "Content-Type: application/json; charset=UTF-8\r\n" + "\r\n" +
                     metadata(name, parentId, false) + "\r\n" + "--" + boundary + "\r\n" +
                     "Content-Type: application/json\r\n" + "\r\n" + text + "\r\n" + "--" + boundary + "--";
  HttpResponse r = co_await call("POST", uploadBase_ + "/files?uploadType=multipart&fields=id",
                                 headerList("Content-Type", "multipart/related; boundary=" + boundary), std::move(body));
  check(r, parentId);
  co_return stringField(r, parseAnswer(r), "id");
}

Task<void> GoogleDriveBackend::update(std::string id, std::string text) {
  // A media upload replaces the content only: the id, the name and the parent stay, so the map
  // entry remains right.
  HttpResponse r = co_await call("PATCH", uploadBase_ + "/files/" + percentEncode(id) + "?uploadType=media",
                                 jsonType(), std::move(text));
  check(r, id);
}

Task<std::optional<std::string>> GoogleDriveBackend::download(std::string id) {
  HttpResponse r = co_await call("GET", driveBase_ + "/files/" + percentEncode(id) + "?alt=media", noHeaders(), "");
  // A file that is gone raises StaleId instead of giving an empty optional, because the id may be
  // outdated while another file now has the path. An empty file gives an empty string.
  check(r, id);
  co_return std::move(r.body);
}

Task<void> GoogleDriveBackend::deleteFile(std::string id) {
  // The API deletes the file outright, without passing through the trash.
  HttpResponse r = co_await call("DELETE", driveBase_ + "/files/" + percentEncode(id), noHeaders(), "");
  check(r, id);
}

// ---- ids -----------------------------------------------------------------------------

Task<std::optional<std::string>> GoogleDriveBackend::folderId(std::string path, bool create) {
  // Resolves from the deepest known folder downwards. For "a/b" it asks for "a", which asks for
  // "", always held since construction; then "a" is searched in the vault folder and "b" in "a".
  // The value is returned at once, so no iterator is kept across a suspension, during which
  // forgetId could erase it.
  if (auto it = folderIds_.find(path); it != folderIds_.end()) co_return it->second;
  auto [parentPath, name] = split(path);
  std::optional<std::string> parentId = co_await folderId(parentPath, create);
  // Without `create`, one missing ancestor settles the answer and no request is made for the
  // levels below.
  if (!parentId) co_return std::nullopt;
  std::string q = allOf({nameTerm(name), parentTerm(*parentId), kFolderTerm, kLiveTerm});
  std::optional<std::string> id = co_await lookup(std::move(q), *parentId);
  if (!id && create) id = co_await createFolder(name, *parentId);
  // Only hits are remembered. A missing folder is searched again on the next call and is found
  // once another device has created it.
  if (id) folderIds_[path] = *id;
  co_return id;
}

// `create` concerns the parent folders only. The file itself is not created, so an empty result
// with `create` set tells writeOnce to upload.
Task<std::optional<std::string>> GoogleDriveBackend::fileId(std::string path, bool create) {
  if (auto it = fileIds_.find(path); it != fileIds_.end()) co_return it->second;
  auto [folder, name] = split(path);
  std::optional<std::string> parentId = co_await folderId(folder, create);
  if (!parentId) co_return std::nullopt;
  std::string q = allOf({nameTerm(name), parentTerm(*parentId), kLiveTerm});
  std::optional<std::string> id = co_await lookup(std::move(q), *parentId);
  if (id) fileIds_[path] = *id;
  co_return id;
}

bool GoogleDriveBackend::forgetId(const std::string& id) {
  // The sizes before and after show whether an entry was dropped. withFreshIds depends on this:
  // false means a retry would meet the same id again.
  std::size_t before = fileIds_.size() + folderIds_.size();
  std::erase_if(fileIds_, [&](const auto& e) { return e.second == id; });
  // Matching paths are gathered first, since erasing from folderIds_ while iterating over it would
  // invalidate the iterator. The empty path is left out, so a 404 on the vault folder itself
  // changes nothing here and ends up as a failure.
  std::vector<std::string> folders;
  for (const auto& [path, fid] : folderIds_)
    if (fid == id && !path.empty()) folders.push_back(path);
  for (const std::string& folder : folders) {
    // Ids below a vanished folder were found through it and are no better. Forgetting "cycles"
    // also drops "cycles/2024-03.json" but keeps "meta.json".
    std::erase_if(folderIds_, [&](const auto& e) { return e.first == folder || under(e.first, folder); });
    std::erase_if(fileIds_, [&](const auto& e) { return under(e.first, folder); });
  }
  return fileIds_.size() + folderIds_.size() < before;
}

Task<std::vector<GoogleDriveBackend::Child>> GoogleDriveBackend::children(std::string folderId) {
  std::string q = allOf({parentTerm(folderId), kLiveTerm});
  std::vector<json::Value> files = co_await query(std::move(q),
                                                  "nextPageToken,files(id,name,mimeType,version)", "&pageSize=1000", kNoLimit,
                                                  folderId);
  std::vector<Child> out;
  out.reserve(files.size());
  // A stand-alone success status for stringField's error, since query hands back entries and not
  // responses.
  HttpResponse context{200, {}, {}};
  for (const json::Value& f : files) {
    const json::Value* mime = f.find("mimeType");
    const json::Value* version = f.find("version");
    // A missing type or version becomes an empty string and is no error: readAllFlat then treats
    // the entry as a file, or downloads it on each sweep. A missing id or name fails the whole
    // listing.
    out.push_back(Child{stringField(context, f, "id"), stringField(context, f, "name"),
                        mime && mime->isString() ? mime->asString() : "",
                        version && version->isString() ? version->asString() : ""});
  }
  co_return out;
}

Task<std::vector<DriveFolder>> GoogleDriveBackend::subFolders(std::size_t limit) {
  // Copied because a reference into the map would have to stay valid across the request.
  std::string root = folderIds_.at("");
  std::string q = allOf({parentTerm(root), kFolderTerm, kLiveTerm});
  std::vector<json::Value> files = co_await query(std::move(q),
                                                  "nextPageToken,files(id,name)", "&orderBy=name&pageSize=200", limit, root);
  std::vector<DriveFolder> out;
  HttpResponse context{200, {}, {}};
  for (const json::Value& f : files) out.push_back(DriveFolder{stringField(context, f, "id"), stringField(context, f, "name")});
  co_return out;
}

// ---- storage operations --------------------------------------------------------------
// Each runs once more, from fresh lookups, when the service no longer knows an id that
// the maps held.

Task<std::optional<std::string>> GoogleDriveBackend::readOnce(std::string path) {
  std::optional<std::string> id = co_await fileId(path, false);
  if (!id) co_return std::nullopt;
  co_return co_await download(*id);
}

Task<void> GoogleDriveBackend::writeOnce(std::string path, std::string text) {
  // With `create` set, the parent folders exist after this call even when the file does not, so
  // folderId below normally answers from the map. If update meets a 404, the next attempt searches
  // the name again and uploads when nothing is found.
  if (std::optional<std::string> id = co_await fileId(path, true)) {
    co_await update(*id, std::move(text));
    co_return;
  }
  auto [folder, name] = split(path);
  std::optional<std::string> parentId = co_await folderId(folder, true);
  if (!parentId) throw DriveError(0, "Dossier Google Drive introuvable pour « " + path + " »");
  std::string id = co_await upload(name, *parentId, std::move(text));
  // Remembered so that the next write updates this file; a second upload would leave two files
  // with the same name.
  fileIds_[path] = id;
}

Task<std::vector<std::string>> GoogleDriveBackend::listOnce(std::string folder) {
  std::optional<std::string> id = co_await folderId(folder, false);
  // A folder that does not exist lists as empty, not as a failure.
  if (!id) co_return std::vector<std::string>{};
  std::string q = allOf({parentTerm(*id), kLiveTerm, kNotFolderTerm});
  std::vector<json::Value> files = co_await query(std::move(q),
                                                  "nextPageToken,files(name)", "", kNoLimit, *id);
  std::vector<std::string> names;
  HttpResponse context{200, {}, {}};
  for (const json::Value& f : files) names.push_back(stringField(context, f, "name"));
  co_return names;
}

Task<void> GoogleDriveBackend::removeOnce(std::string path) {
  // A path with no file counts as removed. If the remembered id is already gone, deleteFile raises
  // StaleId, the id is forgotten, and the next attempt finds either nothing or a newer file to
  // delete.
  if (std::optional<std::string> id = co_await fileId(path, false)) {
    co_await deleteFile(*id);
    fileIds_.erase(path);
  }
}

Task<bool> GoogleDriveBackend::existsOnce(std::string path) { co_return (co_await fileId(path, false)).has_value(); }

// An attempt that met an id the maps held and the service no longer knows runs again
// without it; a 404 on anything else (the vault folder itself) is the failure.
template <typename T, typename... Args>
Task<T> GoogleDriveBackend::withFreshIds(Task<T> (GoogleDriveBackend::*step)(Args...), Args... args) {
  // Several attempts are useful because ids can go stale one after another: a first 404 may drop
  // the file's id, and the new search may then meet a 404 on its parent folder. The fifth failure
  // is passed on.
  constexpr int kAttempts = 5;
  // Keeps the backend alive while this coroutine is suspended, even if the caller releases its own
  // pointer.
  std::shared_ptr<GoogleDriveBackend> self = shared_from_this();
  for (int attempt = 1;; ++attempt) {
    try {
      co_return co_await (this->*step)(args...);
    } catch (const StaleId& e) {
      if (attempt == kAttempts || !forgetId(e.id)) throw;
    }
  }
}

Task<std::optional<std::string>> GoogleDriveBackend::read(std::string path) {
  return withFreshIds(&GoogleDriveBackend::readOnce, std::move(path));
}

Task<void> GoogleDriveBackend::write(std::string path, std::string text) {
  return withFreshIds(&GoogleDriveBackend::writeOnce, std::move(path), std::move(text));
}

Task<std::vector<std::string>> GoogleDriveBackend::list(std::string folder) {
  return withFreshIds(&GoogleDriveBackend::listOnce, std::move(folder));
}

Task<void> GoogleDriveBackend::remove(std::string path) {
  return withFreshIds(&GoogleDriveBackend::removeOnce, std::move(path));
}

Task<bool> GoogleDriveBackend::exists(std::string path) {
  return withFreshIds(&GoogleDriveBackend::existsOnce, std::move(path));
}

// ---- the sweep -----------------------------------------------------------------------

struct GoogleDriveBackend::Downloads {
  // One batch shared by readAllFlat and its workers: `ids` is the input, `texts` has a slot at the
  // same index for each, `next` is the first index not yet taken, and `error` holds the first
  // failure.
  explicit Downloads(const asio::any_io_executor& executor) : workers(std::make_shared<WaitGroup>(executor)) {}
  std::vector<std::string> ids;
  std::vector<std::optional<std::string>> texts;
  std::size_t next = 0;
  std::exception_ptr error;
  std::shared_ptr<WaitGroup> workers;
};

Task<void> GoogleDriveBackend::downloadWorker(std::shared_ptr<Downloads> batch) {
  std::shared_ptr<GoogleDriveBackend> self = shared_from_this();
  while (!batch->error && batch->next < batch->ids.size()) {
    // There is no suspension between testing `next` and advancing it, so workers on one thread get
    // different indices.
    std::size_t i = batch->next++;
    try {
      batch->texts[i] = co_await download(batch->ids[i]);
    } catch (const StaleId& e) {
      forgetId(e.id);  // deleted since the listing: left out
    } catch (...) {
      // The first failure is kept, and it makes the other workers stop after their current
      // download. It must not leave the coroutine: the workers are detached, and done() has to be
      // reached or readAllFlat would wait forever.
      if (!batch->error) batch->error = std::current_exception();
    }
  }
  batch->workers->done();
}

Task<VaultFiles> GoogleDriveBackend::readAllFlat() {
  std::shared_ptr<GoogleDriveBackend> self = shared_from_this();
  struct Entry {
    std::string path;
    std::string id;
    std::string version;
  };
  std::vector<Entry> entries;
  std::optional<std::string> cyclesId;
  for (Child& c : co_await children(folderIds_.at(""))) {
    if (c.mimeType == kFolderMimeType) {
      // Drive permits two folders with the same name; the first one listed is taken and the others
      // are ignored, as are all other sub-folders.
      if (!cyclesId && c.name == kCycles) cyclesId = c.id;
    } else {
      entries.push_back({c.name, c.id, c.version});
    }
  }
  if (cyclesId) {
    folderIds_[std::string(kCycles)] = *cyclesId;
    for (Child& c : co_await children(*cyclesId))
      if (c.mimeType != kFolderMimeType) entries.push_back({std::string(kCycles) + "/" + c.name, c.id, c.version});
  }
  // Both listings have succeeded by now, so later reads and writes of these paths need no search.
  // For two files with the same path, the one listed last stays in the map.
  for (const Entry& e : entries) fileIds_[e.path] = e.id;

  // Only what changed since the last sweep is downloaded.
  std::vector<std::optional<std::string>> texts(entries.size());
  std::vector<std::size_t> toDownload;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The cache is keyed by id, so a file that was renamed but kept its version would still be
    // reused, and one replaced by a new file under the same name is downloaded. An empty version
    // proves nothing and forces a download.
    auto cached = downloaded_.find(entries[i].id);
    if (!entries[i].version.empty() && cached != downloaded_.end() && cached->second.version == entries[i].version)
      texts[i] = cached->second.text;
    else
      toDownload.push_back(i);
  }

  auto executor = co_await asio::this_coro::executor;
  auto batch = std::make_shared<Downloads>(executor);
  for (std::size_t i : toDownload) batch->ids.push_back(entries[i].id);
  // Sized before the workers start, so each can write to its own slot without the vector moving.
  batch->texts.resize(toDownload.size());
  std::size_t workers = std::min(kConcurrentDownloads, toDownload.size());
  // The full count is registered before the first worker is spawned, so an early done() cannot
  // make the group look finished.
  batch->workers->add(workers);
  for (std::size_t i = 0; i < workers; ++i) asio::co_spawn(executor, downloadWorker(batch), asio::detached);
  co_await waitForAll(batch->workers);
  // Rethrown before downloaded_ is replaced, so a failed sweep leaves the previous cache usable.
  if (batch->error) std::rethrow_exception(batch->error);
  for (std::size_t k = 0; k < toDownload.size(); ++k) texts[toDownload[k]] = std::move(batch->texts[k]);

  std::unordered_map<std::string, Downloaded> kept;
  VaultFiles files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!texts[i]) continue;
    // The text is copied into the cache before the next line moves it away.
    if (!entries[i].version.empty()) kept[entries[i].id] = Downloaded{entries[i].version, *texts[i]};
    files.set(entries[i].path, std::move(*texts[i]));
  }
  // Replacing the whole map drops files that are no longer listed, so the cache does not grow with
  // deleted ones.
  downloaded_ = std::move(kept);
  co_return files;
}

Task<std::vector<DriveFolder>> listFolders(std::shared_ptr<AccessTokenSource> auth, std::shared_ptr<HttpClient> http,
                                           std::string apiUrl, std::string folderId) {
  // The local pointer owns the backend until subFolders has finished, which that method does not
  // ensure itself.
  auto backend = std::make_shared<GoogleDriveBackend>(std::move(auth), std::move(http), std::move(apiUrl),
                                                      std::move(folderId));
  co_return co_await backend->subFolders();
}

}  // namespace fendix::drive
