// fendix-fake-google: the fake Google services on their own, for the browser tests.
// Prints its base URL ("http://127.0.0.1:<port>") on one line, then serves until it
// receives SIGINT or SIGTERM.
//   fendix-fake-google [--port N] [--client-id ID] [--client-secret SECRET]

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/fake_google_server.h"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::string clientId = "fendix-test-client";
  std::string clientSecret;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0) port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--client-id") == 0) clientId = argv[i + 1];
    else if (std::strcmp(argv[i], "--client-secret") == 0) clientSecret = argv[i + 1];
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's thread starts

  fendix::test::FakeGoogle google(port);
  google.setClient(clientId, clientSecret);
  std::printf("%s\n", google.baseUrl().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
