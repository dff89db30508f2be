#pragma once
// fendix-cli commands over a whole ledger: stats, export, cycles.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

int statsCommand(const std::vector<std::string>& words, std::ostream& out);
int exportCommand(const std::vector<std::string>& words, std::ostream& out);
int cyclesCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
