/*
 * Runs the app for a browser until SIGINT or SIGTERM arrives, then saves and returns. The main
 * thread only starts the services, prints the address and waits.
 */
#include "cli/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <iostream>

#include "cli/cli_args.h"
#include "shell/browser_mode.h"
#include "vault/device_state.h"

namespace fendix::cli {

namespace {

std::uint16_t portOption(const Args& args) {
  std::optional<std::string> text = args.option("port");
  if (!text) return 0;
  // Parsing into a wider type lets the range check run before the cast: 70000 is refused instead
  // of wrapping to 4464. Trailing text such as "80a" also fails.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value > 65535)
    throw UsageError("--port attend un numéro de port (0 à 65535) : " + *text);
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int serveCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({"port"});
  if (!args.positional().empty()) throw UsageError("serve ne prend pas d'argument : " + args.positional()[0]);
  std::uint16_t port = portOption(args);

  // Every thread started from here on leaves SIGINT and SIGTERM to sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  shell::BrowserMode browser(appDataFolder(), port);
  browser.runtime().startLoopback();
  browser.runtime().startLedger();

  // The flush matters because sigwait blocks next; a piped reader would otherwise wait for the
  // address.
  out << browser.url() << std::endl;
  std::cerr << "Fendix (mode navigateur) : ouvre l'adresse ci-dessus. Ctrl+C pour arrêter." << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  // Both signals are still blocked here, so a second Ctrl+C cannot interrupt the save.
  browser.runtime().saveBeforeExit(std::chrono::seconds(15));
  return 0;
}

}  // namespace fendix::cli
