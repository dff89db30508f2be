/*
 * Cuts an index range into one to four shares, each driven by a coroutine on the caller's executor
 * that hops to the file threads for the work itself. The shares meet in one shared block holding
 * the work, the first error and the wait group.
 */
#include "vault/file_thread_shares.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <exception>
#include <memory>

#include "vault/file_threads.h"
#include "vault/later.h"

namespace fendix {
namespace asio = boost::asio;
namespace {

struct Shares {
  explicit Shares(const asio::any_io_executor& executor) : running(std::make_shared<WaitGroup>(executor)) {}
  std::function<void(std::size_t, std::size_t)> work;
  std::exception_ptr error;
  std::shared_ptr<WaitGroup> running;
};

Task<void> runShare(std::shared_ptr<Shares> shares, std::size_t from, std::size_t to) {
  // Named first: g++ 12 destroys a temporary of a co_await expression twice.
  std::function<void()> share = std::bind(std::ref(shares->work), from, to);
  try {
    co_await onFileThreads<void>(std::move(share));
  } catch (...) {
    // Kept, not thrown, so that done() is still reached and the wait can end; later failures are
    // dropped.
    if (!shares->error) shares->error = std::current_exception();
  }
  shares->running->done();
}

}  // namespace

Task<void> inFileThreadShares(std::size_t count, std::size_t smallest, std::function<void(std::size_t, std::size_t)> work) {
  if (count == 0) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto shares = std::make_shared<Shares>(executor);
  shares->work = std::move(work);
  // Rounding down keeps shares large enough: 10 items with smallest 4 give two of 5, while 3 items
  // still give one share.
  std::size_t n = std::clamp<std::size_t>(count / std::max<std::size_t>(1, smallest), 1, 4);
  shares->running->add(n);
  for (std::size_t k = 0; k < n; ++k)
    asio::co_spawn(executor, runShare(shares, count * k / n, count * (k + 1) / n), asio::detached);
  co_await waitForAll(shares->running);
  if (shares->error) std::rethrow_exception(shares->error);
}

}  // namespace fendix
