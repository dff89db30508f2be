#pragma once
// fendix-cli serve: the app in an ordinary browser (browser mode).

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

int serveCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
