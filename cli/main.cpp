// fendix-cli: the app's engine without a window.
// Exit codes: 0 done, 1 the work itself failed, 2 the command was called wrongly.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/command_table.h"
#include "fendix_version.h"

namespace {

constexpr int kUsageExit = 2;

int usageError(const std::string& message, std::string_view usage) {
  std::cerr << message << "\n\n" << usage;
  return kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fendix::cli;
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return usageError("Commande manquante.", overallUsage());
  const std::string& first = words[0];
  if (first == "--help" || first == "-h") {
    std::cout << overallUsage();
    return 0;
  }
  if (first == "--version") {
    std::cout << "Fendix " << FENDIX_VERSION << "\n";
    return 0;
  }
  if (first == "help") {
    if (words.size() == 1) {
      std::cout << overallUsage();
      return 0;
    }
    const Command* command = findCommand(words[1]);
    if (!command) return usageError("Commande inconnue : " + words[1] + ".", overallUsage());
    std::cout << command->usage;
    return 0;
  }
  const Command* command = findCommand(first);
  if (!command) return usageError("Commande inconnue : " + first + ".", overallUsage());
  try {
    words.erase(words.begin());
    return command->run(words, std::cout);
  } catch (const HelpRequested&) {
    std::cout << command->usage;
    return 0;
  } catch (const UsageError& e) {
    return usageError(e.what(), command->usage);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
