/*
 * Imitates Google's sign-in, token and Drive endpoints over HTTP on the loopback address, with all
 * data in memory. One thread runs the io_context: it accepts connections and gives each a
 * coroutine, which reads a request, has State answer it under the mutex, waits out any delay and
 * writes the reply. A code from the sign-in address is exchanged for tokens, and Drive requests
 * need an access token that has not expired. Tests prepare and inspect the same State from their
 * own thread through FakeGoogle, whose methods take that mutex. Rules set by a test come before
 * normal handling.
 */
#include "tests/support/fake_google_server.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/json_value.h"
#include "drive/http_client.h"

namespace fendix::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using drive::percentEncode;

namespace {

// A folder is a File with this type. Nothing else sets it apart.
constexpr const char* kFolderType = "application/vnd.google-apps.folder";

// Files form a tree through the parent id, while the map that holds them is flat.
struct File {
  std::string id;
  std::string name;
  std::string mimeType;
  std::string parent;
  std::string content;
  bool trashed = false;
  // A value of the shared counter, not a time. It serves to put files in order of creation.
  std::uint64_t created = 0;
  std::uint64_t version = 1;  // moves with every change of the content, as the service's does
};

// A failure or a delay that a test sets for matching requests. An empty method fits any method,
// and part may appear anywhere in the target, query included.
struct Rule {
  std::string method;
  std::string part;
  int status = 0;  // 0: answer normally (a slow answer)
  std::string message;
  std::chrono::milliseconds delay{0};
  // How many more requests the rule applies to.
  int times = 1;
  std::optional<std::string> body;  // given as it is instead of a Google-style error
};

// An empty content type or location means that the header is not sent.
struct Reply {
  int status = 200;
  std::string contentType = "application/json; charset=UTF-8";
  std::string body;
  std::string location;
};

// application/x-www-form-urlencoded: "+" is a space.
std::string formDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      // "%C3" becomes the byte C3. Digits that are not hexadecimal make stoi throw, which serve
      // turns into a 400. A "%" with fewer than two characters after it is kept as it is.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using Params = std::map<std::string, std::string>;

// The value of `key`, or "" when absent.
std::string paramOf(const Params& p, const char* key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

// A pair without "=" is dropped, and the last of several equal names wins: "a=1&b&a=2" gives just
// a=2.
Params parseForm(std::string_view s) {
  Params out;
  while (!s.empty()) {
    std::size_t amp = s.find('&');
    std::string_view pair = s.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos) out[formDecode(pair.substr(0, eq))] = formDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    s.remove_prefix(amp + 1);
  }
  return out;
}

std::string base64Url(const unsigned char* data, std::size_t n) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, plus a final zero byte. A
  // 32-byte digest needs 44 + 1, and 43 characters remain once the padding is gone.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  // The URL alphabet has "-" and "_" where plain Base64 has "+" and "/".
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// Computes the PKCE challenge from a verifier, so that token can compare it with the challenge
// given to authorize.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64Url(digest, sizeof digest);
}

std::string jsonText(const json::Value& v) { return json::write(v); }

Reply jsonReply(int status, json::Value v) { return Reply{status, "application/json; charset=UTF-8", jsonText(v), ""}; }

// Drive nests the code and message inside "error", unlike the OAuth errors below, where "error" is
// a plain string.
Reply driveError(int status, const std::string& message) {
  return jsonReply(status, json::Object{{"error", json::Object{{"code", status}, {"message", message}}}});
}

Reply oauthError(int status, const std::string& error, const std::string& description) {
  return jsonReply(status, json::Object{{"error", error}, {"error_description", description}});
}

// One term of a Drive query, as the app writes them.
struct Term {
  // Live stands for "trashed=false" and carries no value.
  enum Kind { Name, Parent, MimeIs, MimeIsNot, Live } kind;
  std::string value;
};

// Reads a quoted value with \' and \\ escapes starting at s[i] == '\''; i ends past it.
bool readQuoted(std::string_view s, std::size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '\'') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // The character after a backslash is taken as it is, so 'L\'eau' reads as L'eau. A backslash
      // at the very end leaves the value unfinished.
      if (++i >= s.size()) return false;
      out += s[i];
    } else if (s[i] == '\'') {
      ++i;
      return true;
    } else {
      out += s[i];
    }
  }
  // The text ended before the closing quote.
  return false;
}

// i may equal the size, which gives an empty piece, but must not exceed it, or substr throws.
bool startsWith(std::string_view s, std::size_t i, std::string_view p) { return s.substr(i, p.size()) == p; }

// The terms joined by " and "; none when the text is not one the app sends.
std::optional<std::vector<Term>> parseQuery(std::string_view q) {
  std::vector<Term> terms;
  std::size_t i = 0;
  for (;;) {
    Term t;
    // The match is literal, so "name = 'x'" with spaces is refused. Each branch moves i by the
    // length of the text it matched.
    if (startsWith(q, i, "name=")) {
      i += 5;
      t.kind = Term::Name;
      if (!readQuoted(q, i, t.value)) return std::nullopt;
    } else if (startsWith(q, i, "mimeType!=")) {
      i += 10;
      t.kind = Term::MimeIsNot;
      if (!readQuoted(q, i, t.value)) return std::nullopt;
    } else if (startsWith(q, i, "mimeType=")) {
      i += 9;
      t.kind = Term::MimeIs;
      if (!readQuoted(q, i, t.value)) return std::nullopt;
    } else if (startsWith(q, i, "trashed=false")) {
      i += 13;
      t.kind = Term::Live;
    } else if (startsWith(q, i, "'")) {
      t.kind = Term::Parent;
      // Here the value comes first: 'ID' in parents.
      if (!readQuoted(q, i, t.value) || !startsWith(q, i, " in parents")) return std::nullopt;
      i += 11;
    } else {
      return std::nullopt;
    }
    terms.push_back(std::move(t));
    // The text may end only right after a term. An empty query or a trailing " and " therefore
    // gives none.
    if (i == q.size()) return terms;
    if (!startsWith(q, i, " and ")) return std::nullopt;
    i += 5;
  }
}

// All the terms must hold. Trashed files match as well unless the query has the Live term.
bool matches(const File& f, const std::vector<Term>& terms) {
  for (const Term& t : terms) {
    switch (t.kind) {
      case Term::Name: if (f.name != t.value) return false; break;
      case Term::Parent: if (f.parent != t.value) return false; break;
      case Term::MimeIs: if (f.mimeType != t.value) return false; break;
      case Term::MimeIsNot: if (f.mimeType == t.value) return false; break;
      case Term::Live: if (f.trashed) return false; break;
    }
  }
  return true;
}

}  // namespace

// Everything the server thread and the tests share. The members declared after the mutex are used
// with it held. The methods here expect their caller to hold it and must not lock it themselves,
// as std::mutex cannot be locked twice by one thread.
struct FakeGoogle::State {
  // Declared before the acceptor, which is built on it and has to be destroyed first.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::string clientId = "fendix-test-client";
  std::string clientSecret;
  std::chrono::seconds lifetime{3599};
  // The scope named in refresh answers. Without a value the field is left out.
  std::optional<std::string> refreshScope = std::string(kDriveScope);
  bool issueRefresh = true;
  // What authorize was given, kept for the exchange. A used code stays in the map, marked, so that
  // a second exchange is refused.
  struct Code {
    std::string challenge;
    std::string redirect;
    bool used = false;
  };
  std::map<std::string, Code> codes;
  // Each token with the moment it expires, on a clock that changes of the system time do not move.
  std::map<std::string, Clock::time_point> accessTokens;
  std::set<std::string> refreshTokens;
  // Shared by codes, tokens and file ids, so no number is given out twice.
  std::uint64_t counter = 0;

  std::map<std::string, File> files;
  int defaultPageSize = 100;

  // Tried in the order they were added. The first match is applied.
  std::vector<Rule> rules;
  std::vector<Request> requests;

  // The root has no parent and a creation number of 0, below that of any file made later.
  State() { files["root"] = File{"root", "Mon Drive", kFolderType, "", "", false, 0}; }

  std::string next(std::string_view prefix) { return std::string(prefix) + std::to_string(++counter); }

  std::string newAccessToken() {
    std::string token = next("ya29.fake-");
    // The expiry is fixed when the token is issued, so a later change of lifetime does not touch
    // it.
    accessTokens[token] = Clock::now() + lifetime;
    return token;
  }

  std::string create(const std::string& parent, const std::string& name, const std::string& mime, std::string content) {
    // Members are initialised in order, so next has already raised the counter when created copies
    // it: id "1fk7" goes with 7. Names need not be unique, and the parent is not checked here.
    File f{next("1fk"), name, mime, parent, std::move(content), false, counter};
    // Copied first, because the move below empties f.id.
    std::string id = f.id;
    files[id] = std::move(f);
    return id;
  }

  // False for an unknown id as well, so callers need no separate check that the folder exists.
  bool isFolder(const std::string& id) const {
    auto it = files.find(id);
    return it != files.end() && it->second.mimeType == kFolderType;
  }

  void eraseTree(const std::string& id) {
    // The children's ids are collected before anything is erased, since the recursion changes the
    // map that this loop walks through. An unknown id does nothing.
    std::vector<std::string> kids;
    for (const auto& [fid, f] : files)
      if (f.parent == id) kids.push_back(fid);
    for (const std::string& k : kids) eraseTree(k);
    files.erase(id);
  }

  // Among children of the same name the oldest wins: of two created as 3 and 5, the first is
  // returned. Trashed ones are passed over.
  std::optional<std::string> childNamed(const std::string& parent, const std::string& name) const {
    const File* best = nullptr;
    for (const auto& [fid, f] : files)
      if (f.parent == parent && f.name == name && !f.trashed && (!best || f.created < best->created)) best = &f;
    return best ? std::optional<std::string>(best->id) : std::nullopt;
  }

  // The rule that applies to this request, used up once.
  std::optional<Rule> takeRule(const Request& r) {
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if ((it->method.empty() || it->method == r.method) && r.target.find(it->part) != std::string::npos) {
        // Copied before the count goes down, because erase destroys the original. A rule with
        // times at 2 serves two requests and is removed with the second.
        Rule rule = *it;
        if (--it->times <= 0) rules.erase(it);
        return rule;
      }
    }
    return std::nullopt;
  }

  Reply handle(const Request& r, std::chrono::milliseconds& delay);
  Reply authorize(const Params& p);
  Reply token(const Request& r);
  Reply drive(const Request& r, std::string_view path, const Params& p);
  Reply list(const Params& p);
  Reply upload(const Request& r);
};

// Records the request, then applies a rule, then routes by method and path. The delay is only
// reported here, and serve waits for it once the mutex is free.
Reply FakeGoogle::State::handle(const Request& r, std::chrono::milliseconds& delay) {
  // Recorded before the rules, so requests that a rule fails are counted too.
  requests.push_back(r);
  // Rules come before the token check, so a planned failure is given even to a request without a
  // valid token. With status 0 the delay is set and the normal answer follows.
  if (std::optional<Rule> rule = takeRule(r)) {
    delay = rule->delay;
    if (rule->status != 0 && rule->body) return Reply{rule->status, "application/json; charset=UTF-8", *rule->body, ""};
    if (rule->status != 0) return driveError(rule->status, rule->message);
  }
  std::string_view target = r.target;
  std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  auto params = parseForm(question == std::string_view::npos ? "" : target.substr(question + 1));
  if (r.method == "GET" && path == "/o/oauth2/v2/auth") return authorize(params);
  if (r.method == "POST" && path == "/token") return token(r);
  if (path.starts_with("/drive/v3/") || path.starts_with("/upload/drive/v3/")) {
    const std::string prefix = "Bearer ";
    // A header without the Bearer prefix gives end(), and so the same 401 as an unknown token.
    auto it = r.authorization.starts_with(prefix) ? accessTokens.find(r.authorization.substr(prefix.size()))
                                                  : accessTokens.end();
    // A token is refused from its expiry moment on, so one issued with a lifetime of zero is
    // expired at once.
    if (it == accessTokens.end() || it->second <= Clock::now())
      return driveError(401, "Request had invalid authentication credentials.");
    return drive(r, path, params);
  }
  return Reply{404, "text/plain", "Not Found", ""};
}

// There is no consent page: a valid request is granted at once with a redirect. Errors are plain
// pages and do not go back to the redirect address.
Reply FakeGoogle::State::authorize(const Params& p) {
  std::string redirect = paramOf(p, "redirect_uri");
  if (paramOf(p, "client_id") != clientId) return Reply{401, "text/plain", "Erreur 401 : invalid_client", ""};
  // Accepts just the code flow with an S256 challenge, the exact Drive scope and a redirect to the
  // loopback address.
  if (paramOf(p, "response_type") != "code" || paramOf(p, "code_challenge_method") != "S256" ||
      paramOf(p, "code_challenge").empty() || paramOf(p, "scope") != kDriveScope ||
      !redirect.starts_with("http://127.0.0.1:"))
    return Reply{400, "text/plain", "Erreur 400 : invalid_request", ""};
  std::string code = next("4/0Afake-");
  codes[code] = Code{paramOf(p, "code_challenge"), redirect, false};
  std::string location = redirect;
  if (location.find('/', std::string("http://").size()) == std::string::npos) location += '/';
  location += "?";
  // The state goes back only if it was sent, so the client can match the answer to its request.
  if (p.count("state")) location += "state=" + percentEncode(paramOf(p, "state")) + "&";
  // The code contains a "/", hence the encoding before it enters the query.
  location += "code=" + percentEncode(code) + "&scope=" + percentEncode(kDriveScope);
  return Reply{302, "text/html", "", location};
}

// Exchanges an authorization code or a refresh token for an access token. The client is checked
// first, whatever the grant.
Reply FakeGoogle::State::token(const Request& r) {
  if (r.contentType != "application/x-www-form-urlencoded")
    return oauthError(400, "invalid_request", "Unsupported content type");
  auto p = parseForm(r.body);
  // Looked up with find, so an absent secret differs from an empty one. The p[...] reads below
  // insert empty entries, which leaves iterators of a std::map valid.
  auto secret = p.find("client_secret");
  if (p["client_id"] != clientId) return oauthError(401, "invalid_client", "The OAuth client was not found.");
  // With no secret configured, a request that sends one is refused. With one configured, it must
  // be there and equal.
  if (clientSecret.empty() ? secret != p.end() : (secret == p.end() || secret->second != clientSecret))
    return oauthError(401, "invalid_client", "Unauthorized");
  const std::string& grant = p["grant_type"];
  if (grant == "authorization_code") {
    auto code = codes.find(p["code"]);
    // An unknown code and one already used get the same answer.
    if (code == codes.end() || code->second.used) return oauthError(400, "invalid_grant", "Malformed auth code.");
    if (code->second.redirect != p["redirect_uri"]) return oauthError(400, "redirect_uri_mismatch", "Bad Request");
    // The verifier must hash to the challenge stored by authorize, which ties the exchange to the
    // client that began it.
    if (s256(p["code_verifier"]) != code->second.challenge)
      return oauthError(400, "invalid_grant", "Invalid code verifier.");
    // Marked after all the checks, so an attempt with a wrong redirect or verifier does not use up
    // the code.
    code->second.used = true;
    json::Object answer{{"access_token", newAccessToken()}, {"expires_in", static_cast<double>(lifetime.count())}};
    if (issueRefresh) {
      std::string refresh = next("1//0gfake-");
      refreshTokens.insert(refresh);
      answer.emplace_back("refresh_token", refresh);
    }
    answer.emplace_back("scope", kDriveScope);
    answer.emplace_back("token_type", "Bearer");
    return jsonReply(200, answer);
  }
  if (grant == "refresh_token") {
    // The refresh token is not consumed. It can be used again until it is revoked, and the answer
    // contains no new one.
    if (!refreshTokens.count(p["refresh_token"]))
      return oauthError(400, "invalid_grant", "Token has been expired or revoked.");
    json::Object answer{{"access_token", newAccessToken()}, {"expires_in", static_cast<double>(lifetime.count())}};
    if (refreshScope) answer.emplace_back("scope", *refreshScope);
    answer.emplace_back("token_type", "Bearer");
    return jsonReply(200, answer);
  }
  return oauthError(400, "unsupported_grant_type", "Invalid grant_type: " + grant);
}

// Filters by the query, sorts, cuts out one page and writes the requested fields.
Reply FakeGoogle::State::list(const Params& p) {
  // A missing q reads as empty text, which is no valid query either, and gives a 400.
  std::optional<std::vector<Term>> terms = parseQuery(paramOf(p, "q"));
  if (!terms) return driveError(400, "Invalid Value");
  // An unknown parent is an error, not an empty list.
  for (const Term& t : *terms)
    if (t.kind == Term::Parent && !files.count(t.value)) return driveError(404, "File not found: " + t.value + ".");
  // Pointers into the map, valid because the mutex keeps it unchanged until the answer is built.
  std::vector<const File*> found;
  for (const auto& [id, f] : files)
    if (id != "root" && matches(f, *terms)) found.push_back(&f);
  // The map is ordered by id text, where "1fk10" comes before "1fk2", so creation order needs a
  // sort of its own.
  std::sort(found.begin(), found.end(), [](const File* a, const File* b) { return a->created < b->created; });
  if (paramOf(p, "orderBy") == "name")
    std::stable_sort(found.begin(), found.end(), [](const File* a, const File* b) { return a->name < b->name; });
  std::size_t pageSize =
      p.count("pageSize") ? std::stoul(paramOf(p, "pageSize")) : static_cast<std::size_t>(defaultPageSize);
  // At least 1, so that each page moves forward.
  pageSize = std::clamp<std::size_t>(pageSize, 1, 1000);
  std::size_t offset = 0;
  if (std::string token = paramOf(p, "pageToken"); !token.empty()) {
    if (!token.starts_with("page-")) return driveError(400, "Invalid Value");
    // A page token is an offset: "page-100" starts at the hundredth entry counted from 0. The list
    // is built again for each page, so files added or removed in between shift the later ones.
    offset = std::stoul(token.substr(5));
  }
  std::string fields = paramOf(p, "fields");
  json::Array out;
  // An offset past the end gives an empty page.
  for (std::size_t i = offset; i < found.size() && i < offset + pageSize; ++i) {
    json::Object entry;
    // The fields text is searched for each name and not parsed, which is enough to leave out what
    // was not asked for.
    if (fields.find("id") != std::string::npos) entry.emplace_back("id", found[i]->id);
    if (fields.find("name") != std::string::npos) entry.emplace_back("name", found[i]->name);
    if (fields.find("mimeType") != std::string::npos) entry.emplace_back("mimeType", found[i]->mimeType);
    // Written as text, not as a number.
    if (fields.find("version") != std::string::npos) entry.emplace_back("version", std::to_string(found[i]->version));
    out.push_back(std::move(entry));
  }
  json::Object answer;
  // Like the real service, nextPageToken comes back only when `fields` asks for it.
  if (offset + pageSize < found.size() && fields.find("nextPageToken") != std::string::npos)
    answer.emplace_back("nextPageToken", "page-" + std::to_string(offset + pageSize));
  answer.emplace_back("files", std::move(out));
  return jsonReply(200, answer);
}

Reply FakeGoogle::State::upload(const Request& r) {
  // The boundary is taken as it stands after this prefix, so the header must have exactly this
  // form.
  const std::string marker = "multipart/related; boundary=";
  if (!r.contentType.starts_with(marker)) return driveError(400, "Bad multipart content type");
  std::string boundary = "--" + r.contentType.substr(marker.size());
  std::string_view body = r.body;
  // --B CRLF headers CRLF CRLF metadata CRLF --B CRLF headers CRLF CRLF content CRLF --B--
  if (!body.starts_with(boundary + "\r\n")) return driveError(400, "Malformed multipart body");
  std::string separator = "\r\n" + boundary + "\r\n";
  std::string closing = "\r\n" + boundary + "--";
  std::size_t sep = body.find(separator);
  // Searched from the end, so a closing line that also occurs inside the content does not cut it
  // short. After it just line breaks may follow.
  std::size_t end = body.rfind(closing);
  if (sep == std::string_view::npos || end == std::string_view::npos || end < sep ||
      body.substr(end + closing.size()).find_first_not_of("\r\n") != std::string_view::npos)
    return driveError(400, "Malformed multipart body");
  // Starts after the opening boundary and its line break, and ends where the separator begins.
  std::string_view first = body.substr(boundary.size() + 2, sep - boundary.size() - 2);
  std::string_view second = body.substr(sep + separator.size(), end - sep - separator.size());
  // In both parts the headers run to the first blank line. Their text is skipped, so the type
  // declared for the content plays no role.
  std::size_t h1 = first.find("\r\n\r\n");
  std::size_t h2 = second.find("\r\n\r\n");
  if (h1 == std::string_view::npos || h2 == std::string_view::npos) return driveError(400, "Malformed multipart body");
  json::Value meta;
  try {
    meta = json::parse(first.substr(h1 + 4));
  } catch (const std::exception&) {
    return driveError(400, "Invalid metadata");
  }
  const json::Value* name = meta.find("name");
  const json::Value* parents = meta.find("parents");
  // Exactly one parent is accepted, and it must be a string.
  if (!name || !name->isString() || !parents || !parents->isArray() || parents->asArray().size() != 1 ||
      !parents->asArray()[0].isString())
    return driveError(400, "Invalid metadata");
  const std::string& parent = parents->asArray()[0].asString();
  if (!isFolder(parent)) return driveError(404, "File not found: " + parent + ".");
  // The content is stored byte for byte, from just after the four characters of the blank line,
  // and is filed as JSON.
  std::string id = create(parent, name->asString(), "application/json", std::string(second.substr(h2 + 4)));
  return jsonReply(200, json::Object{{"id", id}});
}

// Routes the Drive requests, once handle has accepted the token. The collection paths come first,
// and what remains is taken as the path of one file.
Reply FakeGoogle::State::drive(const Request& r, std::string_view path, const Params& p) {
  if (path == "/drive/v3/files" && r.method == "GET") return list(p);
  if (path == "/drive/v3/files" && r.method == "POST") {
    if (r.contentType != "application/json") return driveError(400, "Unsupported content type");
    json::Value meta;
    try {
      meta = json::parse(r.body);
    } catch (const std::exception&) {
      return driveError(400, "Invalid JSON payload");
    }
    const json::Value* name = meta.find("name");
    const json::Value* parents = meta.find("parents");
    const json::Value* mime = meta.find("mimeType");
    if (!name || !name->isString() || !parents || !parents->isArray() || parents->asArray().size() != 1)
      return driveError(400, "Invalid metadata");
    const std::string& parent = parents->asArray()[0].asString();
    if (!isFolder(parent)) return driveError(404, "File not found: " + parent + ".");
    // A folder is created through this same request, by giving the folder type.
    std::string type = mime && mime->isString() ? mime->asString() : "application/octet-stream";
    // The file starts empty. Content arrives with a later PATCH on the upload path.
    std::string id = create(parent, name->asString(), type, "");
    return jsonReply(200, json::Object{{"kind", "drive#file"}, {"id", id}, {"name", name->asString()}, {"mimeType", type}});
  }
  if (path == "/upload/drive/v3/files" && r.method == "POST") {
    if (paramOf(p, "uploadType") != "multipart") return driveError(400, "Unsupported upload type");
    return upload(r);
  }
  std::string_view rest = path;
  bool uploadPath = rest.starts_with("/upload/drive/v3/files/");
  rest.remove_prefix(uploadPath ? std::string_view("/upload/drive/v3/files/").size() : std::string_view("/drive/v3/files/").size());
  std::string id = formDecode(rest);
  auto it = files.find(id);
  // The root answers like a missing file, so it cannot be read, changed or deleted by id. Trashed
  // files can still be reached here.
  if (it == files.end() || id == "root") return driveError(404, "File not found: " + id + ".");
  File& f = it->second;
  if (uploadPath && r.method == "PATCH") {
    if (paramOf(p, "uploadType") != "media") return driveError(400, "Unsupported upload type");
    if (f.mimeType == kFolderType) return driveError(400, "A folder has no content");
    // The body replaces the whole content, and the version rises so that a later list shows the
    // change.
    f.content = r.body;
    ++f.version;
    return jsonReply(200, json::Object{{"kind", "drive#file"}, {"id", f.id}, {"name", f.name}, {"mimeType", f.mimeType}});
  }
  if (!uploadPath && r.method == "GET") {
    // Without alt=media the answer describes the file, and with it the answer is the content
    // itself.
    if (paramOf(p, "alt") != "media")
      return jsonReply(200, json::Object{{"kind", "drive#file"}, {"id", f.id}, {"name", f.name}, {"mimeType", f.mimeType}});
    if (f.mimeType == kFolderType) return driveError(403, "Only files with binary content can be downloaded.");
    return Reply{200, f.mimeType, f.content, ""};
  }
  if (!uploadPath && r.method == "DELETE") {
    // Takes everything below a folder along. The reference f is dangling after this call, while id
    // is a copy of its own.
    eraseTree(id);
    return Reply{204, "", "", ""};
  }
  // The file exists, but this path does not support the method, as with a GET on the upload path.
  return driveError(405, "Method not allowed");
}

// ---- the server ------------------------------------------------------------------------

namespace {

// Handles one connection for as long as it is kept open, one request at a time.
asio::awaitable<void> serve(FakeGoogle::State* state, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // Lives outside the loop, because a read may already take in bytes of the next request.
  beast::flat_buffer buffer;
  for (;;) {
    // A parser reads a single message, so each round needs a new one.
    http::request_parser<http::string_body> parser;
    // Beast's default limit for a request body is 1 MB. This raises it to 256 MB.
    parser.body_limit(256 * 1024 * 1024);
    beast::error_code ec;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    // Also the normal way out, when the client closes the connection between two requests.
    if (ec) co_return;
    const auto& req = parser.get();
    // Copies everything out of the parser, so the request can stay in the log after this round.
    FakeGoogle::Request r{std::string(req.method_string()), std::string(req.target()),
                          std::string(req[http::field::content_type]), std::string(req[http::field::authorization]),
                          req.body()};
    std::chrono::milliseconds delay{0};
    Reply reply;
    {
      // The lock must be gone before the next co_await. All connections share one thread, so a
      // coroutine suspended with the mutex held would block the others for good.
      std::lock_guard lock(state->mutex);
      try {
        reply = state->handle(r, delay);
      } catch (const std::exception& e) {
        // Bad numbers in a request, for instance a page size that is not one, make the handlers
        // throw. The client gets a 400 and the connection goes on.
        reply = driveError(400, std::string("Bad Request: ") + e.what());
      }
    }
    if (delay.count() > 0) {
      // A timer and not a sleep: this connection waits while the thread goes on serving the
      // others.
      asio::steady_timer timer(stream.get_executor());
      timer.expires_after(delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
    if (!reply.contentType.empty()) res.set(http::field::content_type, reply.contentType);
    if (!reply.location.empty()) res.set(http::field::location, reply.location);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(reply.body);
    // Sets the length header from the body, so it has to come after the body is filled.
    res.prepare_payload();
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !res.keep_alive()) break;
  }
  beast::error_code ignored;
  // The other side may already be gone, so an error here does not matter.
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> acceptLoop(FakeGoogle::State* state) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await state->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // The acceptor was cancelled or closed, so the loop ends. After any other error it goes on
    // with the next connection.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    // Detached, so the next accept does not wait for this connection to end.
    asio::co_spawn(state->io, serve(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

// The port is bound and listening before the constructor returns, so a client can connect at once.
// With port 0 the system picks a free one.
FakeGoogle::FakeGoogle(std::uint16_t port) : state_(std::make_unique<State>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  state_->acceptor.open(endpoint.protocol());
  // Has to be set before bind. It lets a fixed port be taken again soon after an earlier run.
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Read back from the socket, since the port asked for may have been 0.
  state_->port = state_->acceptor.local_endpoint().port();
  // Must come before the thread starts: run() returns as soon as there is no work, and this gives
  // it some.
  asio::co_spawn(state_->io, acceptLoop(state_.get()), asio::detached);
  state_->thread = std::thread([io = &state_->io] { io->run(); });
}

FakeGoogle::~FakeGoogle() {
  // Makes run() return even with connections open. The join has to follow before state_ goes,
  // since the thread still uses it and destroying a joinable std::thread ends the program.
  state_->io.stop();
  state_->thread.join();
}

// Needs no lock: the port is set before the thread starts and stays the same.
std::uint16_t FakeGoogle::port() const { return state_->port; }
std::string FakeGoogle::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// An empty secret means a client without one, and token then refuses requests that send a secret.
void FakeGoogle::setClient(std::string id, std::string secret) {
  std::lock_guard lock(state_->mutex);
  state_->clientId = std::move(id);
  state_->clientSecret = std::move(secret);
}

// Applies to tokens issued from now on. Earlier ones keep their expiry.
void FakeGoogle::setTokenLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(state_->mutex);
  state_->lifetime = lifetime;
}

// Affects refresh answers alone. The code exchange still names the full scope.
void FakeGoogle::setRefreshScope(std::optional<std::string> scope) {
  std::lock_guard lock(state_->mutex);
  state_->refreshScope = std::move(scope);
}

void FakeGoogle::setIssueRefreshTokens(bool issue) {
  std::lock_guard lock(state_->mutex);
  state_->issueRefresh = issue;
}

// Lets a test begin as if the user had already signed in, without going through a code.
std::string FakeGoogle::issueRefreshToken() {
  std::lock_guard lock(state_->mutex);
  std::string token = state_->next("1//0gfake-");
  state_->refreshTokens.insert(token);
  return token;
}

std::string FakeGoogle::issueAccessToken() {
  std::lock_guard lock(state_->mutex);
  return state_->newAccessToken();
}

// The tokens are forgotten, which gives the same 401 as an expired one. Refresh tokens still work,
// so a client can recover.
void FakeGoogle::expireAccessTokens() {
  std::lock_guard lock(state_->mutex);
  state_->accessTokens.clear();
}

// Access tokens already issued stay valid until they expire.
void FakeGoogle::revokeRefreshTokens() {
  std::lock_guard lock(state_->mutex);
  state_->refreshTokens.clear();
}

// The top folder has the id "root". The parent is not checked, so an unknown id creates a folder
// that no path from the root reaches.
std::string FakeGoogle::addFolder(const std::string& parentId, const std::string& name) {
  std::lock_guard lock(state_->mutex);
  return state_->create(parentId, name, kFolderType, "");
}

std::string FakeGoogle::addFile(const std::string& parentId, const std::string& name, const std::string& content) {
  std::lock_guard lock(state_->mutex);
  return state_->create(parentId, name, "application/json", content);
}

// Deletes a folder with everything below it. An unknown id is ignored.
void FakeGoogle::deleteFile(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  state_->eraseTree(id);
}

// Marks this one entry. What lies inside a trashed folder is not marked, and the entry can still
// be fetched by its id.
void FakeGoogle::trashFile(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->files.find(id); it != state_->files.end()) it->second.trashed = true;
}

std::optional<std::string> FakeGoogle::idAt(const std::string& folderId, const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::string current = folderId;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    // Takes one name at a time: "a/b" looks for a, then for b inside it. For the last name slash
    // is npos, and substr stops at the end of the path.
    std::optional<std::string> child = state_->childNamed(current, path.substr(start, slash - start));
    if (!child) return std::nullopt;
    if (slash == std::string::npos) return child;
    current = *child;
    start = slash + 1;
  }
}

std::optional<std::string> FakeGoogle::contentAt(const std::string& folderId, const std::string& path) const {
  // idAt takes the mutex itself, so it has to be called before the lock below.
  std::optional<std::string> id = idAt(folderId, path);
  if (!id) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->files.at(*id).content;
}

std::vector<std::string> FakeGoogle::namesIn(const std::string& folderId) const {
  std::lock_guard lock(state_->mutex);
  std::vector<const File*> kids;
  for (const auto& [id, f] : state_->files)
    if (f.parent == folderId && !f.trashed) kids.push_back(&f);
  // Gives the names in creation order, not in the order of the ids in the map.
  std::sort(kids.begin(), kids.end(), [](const File* a, const File* b) { return a->created < b->created; });
  std::vector<std::string> names;
  for (const File* f : kids) names.push_back(f->name);
  return names;
}

// Applies to list requests without a pageSize. A small value makes a client follow page tokens
// with just a few files.
void FakeGoogle::setDefaultPageSize(int size) {
  std::lock_guard lock(state_->mutex);
  state_->defaultPageSize = size;
}

// The status must not be 0, which means a normal answer. If several rules fit a request, the one
// added first is used up first.
void FakeGoogle::fail(std::string method, std::string targetPart, int status, std::string message, int times) {
  std::lock_guard lock(state_->mutex);
  state_->rules.push_back(Rule{std::move(method), std::move(targetPart), status, std::move(message), {}, times, std::nullopt});
}

// The body is sent unchanged but still labelled as JSON, which allows answers that a client cannot
// parse.
void FakeGoogle::failWithBody(std::string method, std::string targetPart, int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->rules.push_back(Rule{std::move(method), std::move(targetPart), status, "", {}, times, std::move(body)});
}

// Status 0 lets the request run normally, so its effect on the files happens before the wait.
void FakeGoogle::slow(std::string method, std::string targetPart, std::chrono::milliseconds delay, int times) {
  std::lock_guard lock(state_->mutex);
  state_->rules.push_back(Rule{std::move(method), std::move(targetPart), 0, "", delay, times, std::nullopt});
}

// Returns a copy, so a test can go through it while the server adds more requests.
std::vector<FakeGoogle::Request> FakeGoogle::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t FakeGoogle::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

int FakeGoogle::count(const std::string& method, const std::string& targetPart) const {
  std::lock_guard lock(state_->mutex);
  int n = 0;
  for (const Request& r : state_->requests)
    n += (method.empty() || r.method == method) && r.target.find(targetPart) != std::string::npos;
  return n;
}

// Clears the log alone, so later counts start from here. Files, tokens and pending rules stay.
void FakeGoogle::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

}  // namespace fendix::test
