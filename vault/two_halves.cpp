/*
 * Errors from both halves are held until both have ended, then one is rethrown to the caller.
 */
#include "vault/two_halves.h"

#include <exception>
#include <thread>

namespace fendix {

void inTwoHalves(const std::function<void()>& first, const std::function<void()>& second) {
  std::exception_ptr secondError;
  std::thread helper([&] {
    try {
      second();
    } catch (...) {
      secondError = std::current_exception();
    }
  });
  std::exception_ptr firstError;
  try {
    first();
  } catch (...) {
    firstError = std::current_exception();
  }
  // Joined before any rethrow: destroying a thread still joinable would end the process.
  helper.join();
  if (firstError) std::rethrow_exception(firstError);
  if (secondError) std::rethrow_exception(secondError);
}

}  // namespace fendix
