#pragma once
// The commands of fendix-cli, one row each: name, what runs it, and its help texts.

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fendix::cli {

struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string>& words, std::ostream& out);
  std::string_view summary;  // one line, in the list of commands
  std::string_view usage;    // the whole text of `fendix-cli NAME --help`
};

std::span<const Command> commands();
const Command* findCommand(std::string_view name);

// `fendix-cli --help`: every command with its summary.
std::string overallUsage();

}  // namespace fendix::cli
