#pragma once
// Two pieces of work side by side: one on the calling thread, one on a thread of its own.

#include <functional>

namespace fendix {

// Runs `first` here and `second` on another thread, and waits for both; an error of
// `first` is raised before one of `second`.
void inTwoHalves(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace fendix
