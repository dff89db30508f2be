#pragma once
// One small HTTPS client for the Google services. Transfers run on one worker thread
// (libcurl's multi interface, so several run at once and connections are reused); each
// result is handed back to the io_context of the coroutine that asked for it.
//
// Certificate and host-name verification stay on. Plain http is accepted only for
// loopback hosts (127.0.0.1, localhost, [::1]), which is where tests run their fakes.
// Redirects are not followed: the answer is given as it came.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/storage_backend.h"

namespace fendix::drive {

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<Header> headers;  // names in lower case, in the order received

  bool ok() const { return status >= 200 && status < 300; }
  // The first header of that name (lower case), or nullptr.
  const std::string* header(std::string_view name) const;
};

// A transfer that could not complete: no connection, a timeout, a refused protocol.
// An HTTP error status is not one: it is an answer.
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  struct Options {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
    std::chrono::milliseconds totalTimeout{std::chrono::seconds(120)};
    long maxHostConnections = 8;  // further transfers to a host wait their turn
  };

  // Starts the worker thread. Destroy the client before the io_contexts it serves.
  static std::shared_ptr<HttpClient> create(Options options);
  static std::shared_ptr<HttpClient> create() { return create(Options{}); }
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The answer, whatever its status; fails with NetworkError when there is none.
  Task<HttpResponse> send(HttpRequest request);

  struct Impl;

 private:
  explicit HttpClient(Options options);
  std::unique_ptr<Impl> impl_;
};

// Percent-encoding that keeps only the unreserved characters (letters, digits, "-",
// "_", ".", "~"); safe for query values and path segments alike.
std::string percentEncode(std::string_view text);

// name=value pairs joined by "&", both sides percent-encoded.
std::string formEncode(const std::vector<Header>& params);

// Decodes "%XX" sequences (the bytes must form UTF-8); "+" stays "+". Throws
// std::invalid_argument("URI malformed") on a broken sequence.
std::string percentDecode(std::string_view text);

}  // namespace fendix::drive
