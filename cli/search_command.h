#pragma once
// fendix-cli search: the history's filter over an export or a vault folder.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

int searchCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
