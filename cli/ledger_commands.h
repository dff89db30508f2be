#pragma once
// fendix-cli commands over a whole ledger: stats, export, cycles.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

// forecast FICHIER [--cycle LIBELLÉ] [--json]: the cycle's occurrences still to come and
// its figures now and once they are posted.
int forecastCommand(const std::vector<std::string>& words, std::ostream& out);
int statsCommand(const std::vector<std::string>& words, std::ostream& out);
int exportCommand(const std::vector<std::string>& words, std::ostream& out);
int cyclesCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
