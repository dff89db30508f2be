#pragma once
// The small pool of threads that reaches the disk for the vault folders and the device
// copy of the ledger, so the engine thread never waits on the disk.

#include <functional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vault/storage_backend.h"

namespace fendix {

boost::asio::thread_pool& fileThreads();

namespace detail {
template <typename T>
Task<T> callHere(std::function<T()> work) {
  co_return work();
}
}  // namespace detail

// Runs `work` on `executor` (the file threads, or a strand over them); the caller resumes
// on its own executor.
template <typename T, typename Executor>
Task<T> runOn(Executor executor, std::function<T()> work) {
  co_return co_await boost::asio::co_spawn(std::move(executor), detail::callHere<T>(std::move(work)),
                                           boost::asio::use_awaitable);
}

template <typename T>
Task<T> onFileThreads(std::function<T()> work) {
  return runOn<T>(fileThreads().get_executor(), std::move(work));
}

}  // namespace fendix
