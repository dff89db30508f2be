/*
 * Prints how many milliseconds after the process's start each named step was first reached. The
 * start time from /proc and the current time share the boot clock, so their difference is the
 * elapsed time.
 */
#include "shell/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace fendix::shell {
namespace {

// The process's start in CLOCK_BOOTTIME milliseconds, from /proc (10 ms steps): the time
// spent loading the program's libraries counts too.
double processStartMs() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The command name in parentheses may itself hold spaces or parentheses, so the search is for
  // the last one.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Reading resumes at field 3; field 22 is the start in clock ticks. With 100 ticks a second,
  // 12345 becomes 123450 ms.
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return 0;
}

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

bool startupTraceOn() {
  static const bool on = std::getenv("FENDIX_STARTUP_TRACE") != nullptr;
  return on;
}

void startupMark(std::string_view step) {
  if (!startupTraceOn()) return;
  static const double start = processStartMs();
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  std::lock_guard lock(mutex);
  if (!seen.emplace(step).second) return;
  std::fprintf(stderr, "fendix-startup %.0f %.*s\n", nowMs() - start, static_cast<int>(step.size()), step.data());
}

}  // namespace fendix::shell
