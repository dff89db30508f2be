#pragma once
// Time that a test moves by hand, for the controller's timers and the fake backends'
// delays: a wait ends only when the test advances the clock past its end, so tests never
// sleep and cannot race a slow machine.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "vault/delay_timer.h"

namespace fendix::test {

class ManualClock {
 public:
  explicit ManualClock(boost::asio::io_context& io) : io_(io) {}
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Timers on this clock (for ControllerSettings::makeTimer). The clock outlives them.
  TimerFactory timers();

  // Moves time on by `d`. The waits that fall due end one at a time, in the order of
  // their ends, and what each sets off on the io_context runs before the next one ends
  // (work on other threads is not waited for: see runUntil).
  void advance(std::chrono::milliseconds d);
  // Runs what is ready on the io_context, without moving time.
  void poll();
  // How many waits are under way.
  std::size_t waiting() const { return waits_.size(); }

  struct Wait;
  class Timer;

 private:
  boost::asio::io_context& io_;
  std::chrono::milliseconds now_{0};
  std::uint64_t started_ = 0;
  std::vector<std::shared_ptr<Wait>> waits_;
};

}  // namespace fendix::test
