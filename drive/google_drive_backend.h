#pragma once
// A vault in a folder of the user's Google Drive: the vault's relative paths (".fendix",
// "meta.json", "cycles/2024-03.json") are Drive files and folders found by name through
// the Drive API v3, with ids remembered once found.
//
// A failed request is a failure carrying the service's message, never "not found"; an
// id that the service no longer knows (404) is dropped from the maps and looked up once
// more; answers are checked before use; listings follow every page.

#include <cstddef>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "drive/desktop_drive_auth.h"
#include "drive/http_client.h"
#include "vault/storage_backend.h"

namespace fendix::drive {

inline constexpr std::string_view kFolderMimeType = "application/vnd.google-apps.folder";
inline constexpr std::string_view kUploadBoundary = "zb-boundary";
// How many sub-folders the folder browser gets at most.
inline constexpr std::size_t kFolderListLimit = 200;

struct DriveFolder {
  std::string id;
  std::string name;
  friend bool operator==(const DriveFolder&, const DriveFolder&) = default;
};

// A request that Google Drive answered with an error status, or with an answer that
// cannot be used. The message is the service's own, after "Google Drive (HTTP n) : ".
class DriveError : public std::runtime_error {
 public:
  DriveError(long status, const std::string& message) : std::runtime_error(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

// The folder part before the last "/" and the name after it; ("", path) without "/".
std::pair<std::string, std::string> split(std::string_view path);

// A value put between single quotes in a Drive query, with "\" and "'" escaped.
std::string queryValue(std::string_view text);

class GoogleDriveBackend : public StorageBackend, public std::enable_shared_from_this<GoogleDriveBackend> {
 public:
  struct Child {
    std::string id;
    std::string name;
    std::string mimeType;
    std::string version;  // the service's change counter of the file; empty when not given
  };

  // `apiUrl` is the API's scheme and host (GoogleConfig::apiUrl); `folderId` the vault
  // folder ("root" for the top of the Drive). Owned by a shared_ptr.
  GoogleDriveBackend(std::shared_ptr<AccessTokenSource> auth, std::shared_ptr<HttpClient> http, std::string apiUrl,
                     std::string folderId);

  Task<std::optional<std::string>> read(std::string path) override;
  Task<void> write(std::string path, std::string text) override;
  Task<std::vector<std::string>> list(std::string folder) override;
  Task<void> remove(std::string path) override;
  Task<bool> exists(std::string path) override;
  bool offersReadAllFlat() const override { return true; }
  // Two listings (the vault folder and "cycles") and one download per file, several at
  // a time. A file deleted between listing and download is left out.
  Task<VaultFiles> readAllFlat() override;

  // The sub-folders of the vault folder, ordered by name, at most `limit`.
  Task<std::vector<DriveFolder>> subFolders(std::size_t limit = kFolderListLimit);

  // Steps, public for tests.
  Task<std::optional<std::string>> folderId(std::string path, bool create);
  Task<std::optional<std::string>> fileId(std::string path, bool create);
  Task<std::vector<Child>> children(std::string folderId);
  const std::map<std::string, std::string>& folderIds() const { return folderIds_; }
  const std::map<std::string, std::string>& fileIds() const { return fileIds_; }

 private:
  // The Authorization header, with a token asked for afresh.
  Task<std::vector<Header>> authHeaders();
  Task<HttpResponse> call(std::string method, std::string url, std::vector<Header> headers, std::string body);
  // Every entry of `files` over the pages of a files.list query, up to `limit`.
  Task<std::vector<json::Value>> query(std::string q, std::string fields, std::string extra, std::size_t limit,
                                       std::string parentId);
  Task<std::optional<std::string>> lookup(std::string q, std::string parentId);
  Task<std::string> createFolder(std::string name, std::string parentId);
  Task<std::string> upload(std::string name, std::string parentId, std::string text);
  Task<void> update(std::string id, std::string text);
  Task<std::optional<std::string>> download(std::string id);
  Task<void> deleteFile(std::string id);

  // Runs the step, and again from fresh lookups when an id it took from the maps is one
  // the service no longer knows.
  template <typename T, typename... Args>
  Task<T> withFreshIds(Task<T> (GoogleDriveBackend::*step)(Args...), Args... args);
  Task<std::optional<std::string>> readOnce(std::string path);
  Task<void> writeOnce(std::string path, std::string text);
  Task<std::vector<std::string>> listOnce(std::string folder);
  Task<void> removeOnce(std::string path);
  Task<bool> existsOnce(std::string path);
  // Drops every entry that names `id` (and, for a folder, everything below it); false
  // when the maps did not hold it.
  bool forgetId(const std::string& id);

  struct Downloads;
  Task<void> downloadWorker(std::shared_ptr<Downloads> batch);

  std::shared_ptr<AccessTokenSource> auth_;
  std::shared_ptr<HttpClient> http_;
  std::string driveBase_;
  std::string uploadBase_;
  std::map<std::string, std::string> folderIds_;
  std::map<std::string, std::string> fileIds_;
  // What the last readAllFlat downloaded, by file id: a file whose version has not moved
  // since is not downloaded again, so a synchronisation that finds nothing new costs the
  // two listings only.
  struct Downloaded {
    std::string version;
    std::string text;
  };
  std::unordered_map<std::string, Downloaded> downloaded_;
};

// The sub-folders of a Drive folder for the folder browser, by name, at most 200.
Task<std::vector<DriveFolder>> listFolders(std::shared_ptr<AccessTokenSource> auth, std::shared_ptr<HttpClient> http,
                                           std::string apiUrl, std::string folderId = "root");

}  // namespace fendix::drive
