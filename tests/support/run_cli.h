#pragma once
// Runs the built fendix-cli and collects what it printed and its exit code.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace fendix::test {

struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
};

// `args` are pasted into a shell command line: quote them as needed.
inline CliResult runCli(const std::string& args) {
  char errPath[] = "/tmp/fendix-cli-stderr-XXXXXX";
  int fd = mkstemp(errPath);
  if (fd >= 0) close(fd);
  CliResult r;
  std::string command = std::string(FENDIX_CLI_PATH) + " " + args + " 2>" + errPath;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[65536];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) r.out.append(buf, n);
    int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errPath, std::ios::binary);
  r.err.assign(std::istreambuf_iterator<char>(err), {});
  unlink(errPath);
  return r;
}

}  // namespace fendix::test
