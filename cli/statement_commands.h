#pragma once
// fendix-cli commands over bank statements: reading one, checking one against a ledger.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

int statementCommand(const std::vector<std::string>& words, std::ostream& out);
int reconcileCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
