#pragma once
// The controller's delays (the debounced write, its retries, the refresh limit) wait on
// timers made by a factory, so tests can move time by hand instead of sleeping. The
// engine's timers are Asio steady timers.

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "vault/storage_backend.h"

namespace fendix {

class DelayTimer {
 public:
  virtual ~DelayTimer() = default;
  // Ends after `delay` with true, or with false when cancelled or waited on again first.
  // The coroutine touches nothing of the timer after it ends, so the timer may be
  // destroyed while a wait is under way.
  virtual Task<bool> wait(std::chrono::milliseconds delay) = 0;
  // Ends the wait under way, if any; a wait that starts later runs its full delay.
  virtual void cancel() = 0;
};

using TimerFactory = std::function<std::unique_ptr<DelayTimer>(boost::asio::any_io_executor executor)>;

// Timers on the steady clock.
std::unique_ptr<DelayTimer> steadyDelayTimer(boost::asio::any_io_executor executor);

}  // namespace fendix
