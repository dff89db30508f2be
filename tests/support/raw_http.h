#pragma once
// A deliberately small HTTP/1.1 client over plain sockets, for tests of the app's own
// servers on 127.0.0.1: it sends exactly the bytes given and returns exactly the bytes
// received, so tests can check replies byte for byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fendix::test {

// A connected socket, or -1 (errno says why).
inline int connectTo(std::uint16_t port, const char* ip = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

inline void sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads what arrives within `timeout`, until the peer closes.
inline std::string readUntilClosed(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends `request` on a fresh connection and returns all the reply's bytes.
inline std::string roundTrip(std::uint16_t port, const std::string& request) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  sendAll(fd, request);
  std::string reply = readUntilClosed(fd);
  ::close(fd);
  return reply;
}

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

inline HttpReply parseReply(const std::string& raw) {
  HttpReply r;
  std::size_t end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || end == std::string::npos) return r;
  r.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    std::size_t next = raw.find("\r\n", line);
    std::string h = raw.substr(line, next - line);
    std::size_t colon = h.find(':');
    std::string name = h.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    line = next + 2;
  }
  r.body = raw.substr(end + 4);
  return r;
}

// One request with "Connection: close"; `extra` holds further header lines, each ending in \r\n.
inline HttpReply request(std::uint16_t port, const std::string& method, const std::string& target,
                         const std::string& extra = "", const std::string& body = "",
                         std::optional<std::string> host = std::nullopt) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: " +
                    host.value_or("127.0.0.1:" + std::to_string(port)) + "\r\nConnection: close\r\n" + extra;
  if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return parseReply(roundTrip(port, req + "\r\n" + body));
}

}  // namespace fendix::test
