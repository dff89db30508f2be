/*
 * Runs HTTP transfers for coroutines on one worker thread that drives a curl multi handle. send
 * queues a Transfer and wakes the worker; run starts it, lets curl advance it and passes it to
 * finish, which posts the outcome to the coroutine's executor. The queue and the stop flag are
 * shared under the mutex, while the running transfers belong to the worker until it is joined. An
 * HTTP error status is an ordinary response; only a failed transfer raises NetworkError. The
 * encoding and decoding functions at the end work on text alone.
 */
#include "drive/http_client.h"

#include <curl/curl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vault/later.h"

namespace fendix::drive {

namespace asio = boost::asio;

// The comparison is exact and onHeader stores names in lower case, so ask for "content-type". A
// repeated header gives its first value; the pointer is valid while the response is unchanged.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const Header& h : headers)
    if (h.first == name) return &h.second;
  return nullptr;
}

namespace {

// What the waiting coroutine and the worker share. The worker answers through a handler
// posted to the coroutine's io_context, so only that thread touches it.
using Pending = Later<HttpResponse>;

// One transfer, owned by the worker from the moment it is queued.
struct Transfer {
  // curl keeps pointers to the body, the error buffer and the Transfer itself, so the object must
  // not move or die during the transfer. It is held by unique_ptr for that reason: moving the
  // pointer leaves the object in place.
  HttpRequest request;
  std::shared_ptr<Pending> pending;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpResponse response;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // The easy handle must already be out of the multi handle here; finish and ~HttpClient both
  // remove it first.
  ~Transfer() {
    if (headerList) curl_slist_free_all(headerList);
    if (easy) curl_easy_cleanup(easy);
  }
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->response.body.append(data, size * count);
  // curl calls this once per chunk, and any other return value would make it abort the transfer.
  return size * count;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The data has no terminating zero, so the length must come from the arguments. "Content-Type:
  // text/html\r\n" is stored as ("content-type", "text/html"), and the blank line that ends the
  // headers has no colon and is skipped.
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new answer begins (after a 100 Continue, say)
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    t->response.headers.emplace_back(std::move(name), trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

// curl's own parser extracts the host, so this test sees the same host as the transfer. curl
// returns an IPv6 host with its brackets. A URL that cannot be parsed is not loopback.
bool isLoopbackHost(const std::string& url) {
  CURLU* u = curl_url();
  bool loopback = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      std::string_view h(host);
      loopback = h == "127.0.0.1" || h == "localhost" || h == "[::1]";
      curl_free(host);
    }
  }
  curl_url_cleanup(u);
  return loopback;
}

void initCurlOnce() {
  static std::once_flag once;
  // Has to run before any other curl call, and several clients may be constructed at the same
  // time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct HttpClient::Impl {
  Options options;
  CURLM* multi = nullptr;
  std::thread worker;

  std::mutex mutex;  // guards queued and stopping
  std::vector<std::unique_ptr<Transfer>> queued;
  bool stopping = false;

  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;  // worker only

  void run();
  void start(std::unique_ptr<Transfer> t);
  void finish(CURL* easy, CURLcode result);
};

void HttpClient::Impl::start(std::unique_ptr<Transfer> t) {
  CURL* e = curl_easy_init();
  t->easy = e;
  const HttpRequest& r = t->request;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  // Plain http is accepted for this machine only, which lets a local test server work; elsewhere
  // such a URL fails in curl.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, isLoopbackHost(r.url) ? "http,https" : "https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // A redirect comes back to the caller as its 3xx answer.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Proxies from the environment apply, except to this machine, which no proxy can reach.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // Keeps curl from using signals for its timeouts, which do not suit a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());

  if (r.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // Setting the post fields already makes the request a POST. Another method such as PATCH keeps
    // that way of sending a body and only replaces the name; a DELETE without a body sends none.
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    if (r.method != "DELETE" || !r.body.empty()) {
      // The explicit size lets the body contain zero bytes. curl does not copy the data, which is
      // why the request stays in the Transfer.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }
  }
  for (const Header& h : r.headers) t->headerList = curl_slist_append(t->headerList, (h.first + ": " + h.second).c_str());
  // A header with nothing after the colon removes curl's own one. Without this, curl could hold
  // back a larger body while waiting for a "100 Continue".
  t->headerList = curl_slist_append(t->headerList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

  curl_multi_add_handle(multi, e);
  running.emplace(e, std::move(t));
}

namespace {

// curl's messages are English: the usual failures in our words, curl's own text for the rest.
std::string networkErrorText(CURLcode result, const char* detail) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "serveur introuvable (connexion à Internet absente ?)";
    case CURLE_COULDNT_CONNECT: return "connexion au serveur impossible";
    case CURLE_OPERATION_TIMEDOUT: return "délai dépassé";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return "connexion interrompue";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return "connexion sécurisée impossible (certificat refusé)";
    case CURLE_OUT_OF_MEMORY: return "mémoire insuffisante";
    // The error buffer is more precise but may be empty, and then the general text for the code is
    // used.
    default: return detail && *detail ? detail : curl_easy_strerror(result);
  }
}

}  // namespace

void HttpClient::Impl::finish(CURL* easy, CURLcode result) {
  auto it = running.find(easy);
  if (it == running.end()) return;
  std::unique_ptr<Transfer> t = std::move(it->second);
  running.erase(it);
  // Must come before the Transfer is destroyed at the end of this function, as its destructor
  // frees the handle.
  curl_multi_remove_handle(multi, easy);

  std::string error;
  if (result != CURLE_OK) {
    error = "Échec réseau : ";
    error += networkErrorText(result, t->errorBuffer);
  } else {
    // Any status counts as success here, so a 404 or 500 reaches the caller as a response to
    // check.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->response.status);
  }
  std::shared_ptr<Pending> pending = std::move(t->pending);
  // Copied out first, because `pending` is moved into the handler in the same call that needs the
  // executor.
  asio::any_io_executor executor = pending->executor();
  asio::post(executor, [pending = std::move(pending), response = std::move(t->response), error = std::move(error)]() mutable {
    if (error.empty())
      pending->deliver(std::move(response));
    else
      pending->fail(std::make_exception_ptr(NetworkError(error)));
  });
}

void HttpClient::Impl::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> fresh;
    {
      // The lock covers only the swap, so send does not wait while transfers are being set up. On
      // stopping, whatever is queued or running is left to the destructor.
      std::lock_guard lock(mutex);
      if (stopping) return;
      fresh.swap(queued);
    }
    for (auto& t : fresh) start(std::move(t));
    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int left = 0;
    // finish receives the handle and result by value because removing the handle invalidates `m`.
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE) finish(m->easy_handle, m->data.result);
    // Sleeps until there is network activity, a wakeup or one second has passed. curl remembers a
    // wakeup sent before the poll begins, so a request queued after the swap is still picked up at
    // once.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) {
  initCurlOnce();
  impl_->options = options;
  impl_->multi = curl_multi_init();
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.maxHostConnections);
  // Started last, since the worker reads `options` and `multi` without a lock.
  impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

std::shared_ptr<HttpClient> HttpClient::create(Options options) {
  // A shared_ptr must own the client, because send calls shared_from_this.
  return std::shared_ptr<HttpClient>(new HttpClient(options));
}

// Every coroutine in send() holds the client, so transfers left here have nobody
// waiting for them (their io_context is gone or going): they are dropped unanswered.
HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  // After the join no other thread uses `running`, so it can be emptied here. The order then
  // follows curl's rules: remove the handles, free them with their transfers, and clean up the
  // multi handle last.
  impl_->worker.join();
  for (auto& [easy, t] : impl_->running) curl_multi_remove_handle(impl_->multi, easy);
  impl_->running.clear();
  impl_->queued.clear();
  curl_multi_cleanup(impl_->multi);
}

Task<HttpResponse> HttpClient::send(HttpRequest request) {
  std::shared_ptr<HttpClient> self = shared_from_this();
  // The answer will be posted to the executor of the calling coroutine, so it resumes there and
  // not on the worker.
  auto pending = std::make_shared<Pending>(co_await asio::this_coro::executor);
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->pending = pending;
  {
    std::lock_guard lock(impl_->mutex);
    // The worker may start and even finish the transfer from here on; this coroutine keeps only
    // `pending`.
    impl_->queued.push_back(std::move(transfer));
  }
  curl_multi_wakeup(impl_->multi);
  HttpResponse response = co_await awaitLater(pending);
  co_return response;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Works byte by byte, so a UTF-8 character gives several escapes: "é" is C3 A9 and becomes
      // "%C3%A9". A space becomes "%20", not "+".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Keeps the order and any repeated names: ("a", "1 2") and ("b", "x&y") give "a=1%202&b=x%26y".
std::string formEncode(const std::vector<Header>& params) {
  std::string out;
  for (const Header& p : params) {
    if (!out.empty()) out += '&';
    out += percentEncode(p.first);
    out += '=';
    out += percentEncode(p.second);
  }
  return out;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the number of continuation bytes, and -1 marks a byte that cannot
    // begin a character. E2 82 AC has two: the mask leaves 2, then 0x82, then 0x20AC.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return false;
    std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) return false;
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses forms longer than needed, values beyond Unicode and surrogates. C0 AF decodes to
    // 0x2F, below the two-byte minimum of 0x80, and is rejected.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: in "%4" at the end of the text, `hi` is -1 and the text is
    // refused. The second digit is read only after this range test has passed. A "+" is left as it
    // is.
    int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
    if (lo < 0) throw std::invalid_argument("URI malformed");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked once at the end, because one character can be spread over several escapes.
  if (!validUtf8(out)) throw std::invalid_argument("URI malformed");
  return out;
}

}  // namespace fendix::drive
