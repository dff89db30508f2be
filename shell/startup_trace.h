#pragma once
// Start-up timings for bench/startup.py: with FENDIX_STARTUP_TRACE set, each step of the
// window's start is written to stderr as "fendix-startup <ms since process start> <step>".

#include <string_view>

namespace fendix::shell {

bool startupTraceOn();
// Any thread; a step is written once, the first time it is marked.
void startupMark(std::string_view step);

}  // namespace fendix::shell
