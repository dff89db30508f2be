// A local process floods `fendix-cli serve` with idle connections, to both of its
// listeners (browser mode and the OAuth loopback), while the process runs under a low
// descriptor limit. The server runs as a child process so that only its descriptors
// run short, never the test's. And a flood of connections that ask for the page's bundle
// and never read the answers, against a server in this process whose clock stands still.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/json_value.h"
#include "shell/app_runtime.h"
#include "shell/browser_server.h"
#include "shell/documents.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_folder.h"

namespace fendix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `fendix-cli serve` on a fresh data folder, with `descriptors` as its soft file limit.
class ServeProcess {
 public:
  ServeProcess(const fs::path& dataHome, rlim_t descriptors) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = descriptors;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
      ::execl(FENDIX_CLI_PATH, "fendix-cli", "serve", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line = readUntilClosedOrLine(out[0]);
    ::close(out[0]);
    // http://127.0.0.1:PORT/#token=…
    std::size_t colon = line.find(':', 7), slash = line.find('/', colon);
    if (colon == std::string::npos || slash == std::string::npos) throw std::runtime_error("no address: " + line);
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1, slash - colon - 1)));
    token_ = line.substr(line.find("#token=") + 7);
  }
  ~ServeProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

  // The other listening port of the process: the OAuth loopback listener's.
  std::uint16_t loopbackPort() const {
    std::set<std::string> inodes;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
      std::error_code ec;
      std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      auto port = static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
      if (state == "0A" && inodes.contains(inode) && port != port_) return port;
    }
    return 0;
  }

  HttpReply call(const std::string& method, const std::string& params, std::chrono::milliseconds timeout = 20s) {
    int fd = connectTo(port_);
    std::string body = "{\"method\":\"" + method + "\",\"params\":" + params + "}";
    sendAll(fd, "POST /api HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\nConnection: close\r\nX-Fendix-Token: " + token_ +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    HttpReply reply = parseReply(readUntilClosed(fd, timeout));
    ::close(fd);
    return reply;
  }

  std::size_t openDescriptors() const {
    auto fds = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(fds), fs::end(fds)));
  }

  // CPU time the process has used so far.
  std::chrono::milliseconds cpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
    long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
  }

 private:
  static std::string readUntilClosedOrLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Connections that are opened and then say nothing.
struct IdleFlood {
  IdleFlood(std::uint16_t port, int count) {
    for (int i = 0; i < count; ++i) fds.push_back(connectTo(port));
  }
  ~IdleFlood() {
    for (int fd : fds) ::close(fd);
  }
  std::vector<int> fds;
};

bool vaultHolds(const fs::path& vault, const std::string& text) {
  for (const auto& f : fs::recursive_directory_iterator(vault))
    if (f.is_regular_file() && readText(f.path()).find(text) != std::string::npos) return true;
  return false;
}

TEST(ConnectionFlood, AChangeIsAnsweredAndWrittenWhileIdleConnectionsFloodBothListeners) {
  TempFolder data, vault;
  ServeProcess serve(data.path(), 64);
  writeText(vault.path() / ".fendix", "1");  // a vault: bind opens one, it creates none
  json::Value binding = json::Object{{"backend", "local"}, {"path", vault.str()}};
  ASSERT_EQ(serve.call("bind", "{\"binding\":" + json::write(binding) + "}").status, 200);
  std::size_t before = serve.openDescriptors();
  std::uint16_t loopback = serve.loopbackPort();
  ASSERT_NE(loopback, 0);

  IdleFlood browserFlood(serve.port(), 300), oauthFlood(loopback, 300);
  HttpReply added = serve.call("addEntry", "{\"date\":\"2024-04-12\",\"description\":\"Pendant le déluge\","
                                           "\"amount\":12.5,\"income\":false,\"panier\":\"Besoin\",\"sousCategorie\":\"\"}");
  EXPECT_EQ(added.status, 200) << added.body;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!vaultHolds(vault.path(), "Pendant le déluge") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(vaultHolds(vault.path(), "Pendant le déluge"));
  std::cout << "[ measure ] descriptors of the server: " << before << " before 600 idle connections, "
            << serve.openDescriptors() << " during\n";
  EXPECT_LT(serve.openDescriptors(), 64u);
}

// With no descriptor left, every accept fails until one is freed: the server must wait
// between attempts rather than spin, and serve again once descriptors are back.
TEST(ConnectionFlood, AcceptFailuresDoNotSpinACore) {
  TempFolder data;
  ServeProcess serve(data.path(), 1024);
  // The ledger's calls wait for its start (the device copy read and saved), so once this
  // one is answered nothing of the start is left to run short of descriptors.
  ASSERT_EQ(serve.call("recentVaults", "null").status, 200);

  rlimit normal{};
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, nullptr, &normal), 0);
  // A new descriptor takes the lowest free number, which must be under the limit.
  std::set<int> open;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(serve.pid()) + "/fd"))
    open.insert(std::stoi(fd.path().filename().string()));
  int lowestFree = 0;
  while (open.contains(lowestFree)) ++lowestFree;
  rlimit full = normal;
  full.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, &full, nullptr), 0);

  auto start = std::chrono::steady_clock::now();
  std::chrono::milliseconds cpuBefore = serve.cpuTime();
  {
    IdleFlood flood(serve.port(), 40);
    std::this_thread::sleep_for(1s);
    auto cpu = serve.cpuTime() - cpuBefore;
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "[ measure ] CPU used by the server with no descriptor left: " << cpu.count() << " ms in "
              << wall.count() << " ms\n";
    EXPECT_LT(cpu, wall / 10);
  }
  ASSERT_EQ(::prlimit(serve.pid(), RLIMIT_NOFILE, &normal, nullptr), 0);
  EXPECT_EQ(serve.call("appInfo", "null").status, 200);
}

// Connections that each ask for `path` `requests` times in a row (pipelined) and never
// read: the server's answers fill the connection's buffers and its writes stop.
class UnreadFlood {
 public:
  UnreadFlood(std::uint16_t port, std::string path, int connections, int requests) : port_(port) {
    std::string one = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    for (int i = 0; i < requests; ++i) requests_ += one;
    fds_.resize(static_cast<std::size_t>(connections), -1);
    reopenClosed();
  }
  ~UnreadFlood() {
    for (int fd : fds_) ::close(fd);
  }

  // Opens again, and floods, every connection the server has closed.
  void reopenClosed() {
    for (int& fd : fds_) {
      if (fd >= 0 && !closedByServer(fd)) continue;
      if (fd >= 0) ::close(fd);
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int small = 4096;  // the answers stop flowing sooner, and pin less of the kernel's memory
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port_);
      ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        ::send(fd, requests_.data(), requests_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

  // Whether the server has taken up every connection: answered it in part, or closed it.
  bool settled(std::chrono::milliseconds timeout = 20s) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int fd : fds_) {
      for (;;) {
        int pending = 0;
        ::ioctl(fd, FIONREAD, &pending);
        if (pending > 0 || closedByServer(fd)) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        ::poll(&p, 1, 10);
      }
    }
    return true;
  }

  // The connections the server still holds with an answer on its way.
  std::size_t answered() const {
    std::size_t n = 0;
    for (int fd : fds_) {
      int pending = 0;
      ::ioctl(fd, FIONREAD, &pending);
      n += pending > 0 && !closedByServer(fd);
    }
    return n;
  }

 private:
  static bool closedByServer(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
  }

  std::uint16_t port_;
  std::string requests_;
  std::vector<int> fds_;
};

// The page's script, the largest document a browser asks for.
std::string largestScript() {
  const shell::Document* largest = nullptr;
  for (const shell::Document& d : shell::embeddedDocuments())
    if (d.path.ends_with(".js") && (!largest || d.content.size() > largest->content.size())) largest = &d;
  return largest ? std::string(largest->path) : "/";
}

TEST(ConnectionFlood, ThePagesCallsAreAnsweredWhileConnectionsAskForTheBundleAndNeverRead) {
  TempFolder data;
  shell::AppRuntime runtime("browser", data.path());
  runtime.waitUntilOpen();
  // The server's clock stands still: no untaken answer ever passes the stall limit, so
  // the page's calls get in by the share kept for them alone.
  const auto start = std::chrono::steady_clock::now();
  shell::BrowserServerOptions options;
  options.token = shell::randomToken();
  options.now = [start] { return start; };
  shell::BrowserServer server(runtime.engine(), runtime.bridge(), shell::embeddedDocuments(), options);
  std::uint16_t port = server.port();
  auto pageCall = [&] {
    return request(port, "POST", "/api", "X-Fendix-Token: " + options.token + "\r\n", "{\"method\":\"appInfo\"}");
  };

  UnreadFlood flood(port, largestScript(), 200, 64);
  ASSERT_TRUE(flood.settled());
  std::cout << "[ measure ] connections held with their answers untaken: " << flood.answered() << " of 200\n";
  // The flood goes on by reconnecting whatever the server closes; the page's calls are
  // answered all along.
  for (int i = 0; i < 20; ++i) {
    HttpReply reply = pageCall();
    EXPECT_EQ(reply.status, 200) << "call " << i;
    flood.reopenClosed();
    ASSERT_TRUE(flood.settled());
  }
  std::cout << "[ measure ] after 20 rounds of reconnections: " << flood.answered() << " held\n";
}

}  // namespace
}  // namespace fendix::test
