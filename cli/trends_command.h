#pragma once
// fendix-cli trends: the latest cycles side by side, oldest first.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

int trendsCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
