#pragma once
// A stand-in for Google's sign-in and Drive services, over real HTTP on 127.0.0.1, on a
// thread of its own:
//  - GET /o/oauth2/v2/auth: redirects to the given redirect URI with a code and the state;
//  - POST /token: the code exchange (PKCE S256 checked) and the refresh grant;
//  - the Drive v3 subset the app uses: files.list with its query forms and paging,
//    folder creation, multipart upload, media update, download, delete.
// Failures on demand (any status, any number of times), slow answers, and a record of
// every request. Used by the C++ tests, and by the browser tests through
// fendix-fake-google.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fendix::test {

class FakeGoogle {
 public:
  // Listens on 127.0.0.1:`port` (0: a port the system chooses).
  explicit FakeGoogle(std::uint16_t port = 0);
  ~FakeGoogle();
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  std::uint16_t port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"

  // ---- OAuth ----
  static constexpr const char* kDriveScope = "https://www.googleapis.com/auth/drive";
  // The client the token endpoint accepts. With an empty secret, a request that sends
  // client_secret is refused.
  void setClient(std::string id, std::string secret);
  void setTokenLifetime(std::chrono::seconds lifetime);  // expires_in of new access tokens
  // The `scope` of refresh answers; none leaves the field out.
  void setRefreshScope(std::optional<std::string> scope);
  // Whether code exchanges hand out a refresh token.
  void setIssueRefreshTokens(bool issue);
  // A refresh token the service knows, as an earlier sign-in would have left.
  std::string issueRefreshToken();
  // Every access token handed out so far stops working.
  void expireAccessTokens();
  // Every refresh token stops working.
  void revokeRefreshTokens();
  // An access token that works, as if signed in already.
  std::string issueAccessToken();

  // ---- Drive ----
  std::string addFolder(const std::string& parentId, const std::string& name);
  std::string addFile(const std::string& parentId, const std::string& name, const std::string& content);
  // Deletes for good (another device's delete).
  void deleteFile(const std::string& id);
  void trashFile(const std::string& id);
  // Follows names from `folderId` ("cycles/2024-03.json"); the first live match at each step.
  std::optional<std::string> idAt(const std::string& folderId, const std::string& path) const;
  std::optional<std::string> contentAt(const std::string& folderId, const std::string& path) const;
  // Names of the live children of a folder, in creation order.
  std::vector<std::string> namesIn(const std::string& folderId) const;
  // Page size of files.list when the request gives none.
  void setDefaultPageSize(int size);

  // ---- failures and slowness ----
  // The next `times` requests whose method matches (empty: any) and whose target
  // contains `targetPart` get `status` with a Google-style error carrying `message`.
  void fail(std::string method, std::string targetPart, int status, std::string message, int times = 1);
  // The same with `body` given as it is (JSON or not).
  void failWithBody(std::string method, std::string targetPart, int status, std::string body, int times = 1);
  // The next `times` matching requests are answered after `delay`.
  void slow(std::string method, std::string targetPart, std::chrono::milliseconds delay, int times = 1);

  // ---- what was asked ----
  struct Request {
    std::string method;
    std::string target;
    std::string contentType;
    std::string authorization;
    std::string body;
  };
  std::vector<Request> requests() const;
  std::size_t requestCount() const;
  // Requests whose method matches (empty: any) and whose target contains `targetPart`.
  int count(const std::string& method, const std::string& targetPart) const;
  void clearRequests();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace fendix::test
