#pragma once
// Command-line words of fendix-cli: positional arguments and --options.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fendix::cli {

// A mistake in how the command was called (unknown command or option, missing or bad
// argument): main prints it with the command's usage and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --help (or -h) among a command's options: main prints the command's usage and exits with 0.
class HelpRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "--help"; }
};

class Args {
 public:
  // `flags` are the options that take no value; every other --option takes one.
  // --help or -h where an option may stand throws HelpRequested.
  Args(const std::vector<std::string>& words, const std::vector<std::string>& flags);

  const std::vector<std::string>& positional() const { return positional_; }
  // The n-th positional argument, or a UsageError naming `what`.
  const std::string& required(std::size_t n, const std::string& what) const;
  bool flag(const std::string& name) const;
  std::optional<std::string> option(const std::string& name) const;
  // Every option given was one of `known`; otherwise a UsageError.
  void allowOnly(const std::vector<std::string>& known) const;

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> flags_;
};

}  // namespace fendix::cli
