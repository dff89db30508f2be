/*
 * Sorts a command's words into positional arguments, valued options and flags in one pass, in the
 * constructor; the other methods read those three lists. Parsing accepts unknown option names, so
 * a command calls allowOnly() to refuse them. Errors leave as exceptions.
 */
#include "cli/cli_args.h"

#include <algorithm>

namespace fendix::cli {

Args::Args(const std::vector<std::string>& words, const std::vector<std::string>& flags) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--help" || w == "-h") throw HelpRequested();
    // A lone "--" and single-dash words such as "-12,50" count as positional.
    if (w.rfind("--", 0) != 0 || w.size() == 2) {
      positional_.push_back(w);
      continue;
    }
    std::string name = w.substr(2);
    // Just the first '=' splits: "--texte=a=b" gives "texte" and "a=b".
    std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      options_.emplace_back(name.substr(0, eq), name.substr(eq + 1));
    } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      flags_.push_back(name);
    } else {
      if (i + 1 >= words.size()) throw UsageError("L'option --" + name + " attend une valeur.");
      // The next word is taken whatever it looks like, so "--montant -12,50" works.
      options_.emplace_back(name, words[++i]);
    }
  }
}

const std::string& Args::required(std::size_t n, const std::string& what) const {
  if (n >= positional_.size()) throw UsageError("Argument manquant : " + what + ".");
  return positional_[n];
}

bool Args::flag(const std::string& name) const {
  return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

std::optional<std::string> Args::option(const std::string& name) const {
  // Searched backwards, so a repeated option's last value wins.
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

void Args::allowOnly(const std::vector<std::string>& known) const {
  auto isKnown = [&](const std::string& n) { return std::find(known.begin(), known.end(), n) != known.end(); };
  for (const auto& [name, value] : options_)
    if (!isKnown(name)) throw UsageError("Option inconnue : --" + name + ".");
  for (const std::string& f : flags_)
    if (!isKnown(f)) throw UsageError("Option inconnue : --" + f + ".");
}

}  // namespace fendix::cli
