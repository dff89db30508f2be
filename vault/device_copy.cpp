#include "vault/device_copy.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "vault/device_state.h"
#include "vault/file_threads.h"
#include "vault/later.h"

namespace fendix {

namespace asio = boost::asio;

struct DeviceCopy::Queue {
  Queue(asio::any_io_executor to, std::filesystem::path folder)
      : answerTo(std::move(to)), cache(std::move(folder)), strand(asio::make_strand(fileThreads())) {}
  asio::any_io_executor answerTo;
  DeviceCache cache;
  asio::strand<asio::thread_pool::executor_type> strand;  // one database operation at a time
  std::atomic<std::uint64_t> turns{0};                    // saves asked
  std::atomic<std::uint64_t> latestWhole{0};              // the turn of the newest whole save asked
  std::atomic<bool> wholeNeeded{false};                   // a save of changes did not fit the rows
  std::mutex m;
  std::condition_variable idle;
  int asked = 0;  // operations whose answer is not yet on its way
};

namespace {

// Queues `work` at once (not when the returned task starts), so the order of the calls
// is the order on disk and the owner's destructor knows what to wait for.
template <typename T>
Task<T> ask(const std::shared_ptr<DeviceCopy::Queue>& queue, std::function<T()> work) {
  auto answer = std::make_shared<Later<T>>(queue->answerTo);
  {
    std::lock_guard lock(queue->m);
    ++queue->asked;
  }
  asio::post(queue->strand, [queue, answer, work = std::move(work)]() mutable {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value = work();
    } catch (...) {
      error = std::current_exception();
    }
    asio::post(queue->answerTo, [answer = std::move(answer), value = std::move(value), error]() mutable {
      if (error)
        answer->fail(error);
      else
        answer->deliver(std::move(*value));
    });
    std::lock_guard lock(queue->m);
    if (--queue->asked == 0) queue->idle.notify_all();
  });
  return awaitLater(std::move(answer));
}

// The changes are taken here, on the caller's thread, and written on the file threads.
// Every save after a whole one builds on it, so only a later whole save overtakes one.
std::function<bool()> saving(const std::shared_ptr<DeviceCopy::Queue>& queue, CacheChanges changes) {
  std::uint64_t turn = ++queue->turns;
  if (changes.whole) queue->latestWhole = turn;
  auto copy = std::make_shared<const CacheChanges>(std::move(changes));
  return [queue = queue.get(), turn, copy] {
    if (queue->latestWhole.load() > turn) return true;
    if (!queue->cache.save(*copy)) queue->wholeNeeded = true;
    return true;
  };
}

CacheChanges wholeCopy(const LedgerSnapshot& snapshot) {
  CacheChanges changes;
  changes.ledger = snapshot;
  changes.count = snapshot.transactions.size();
  return changes;
}

Task<void> ignore(Task<bool> task) {
  co_await std::move(task);
}

}  // namespace

DeviceCopy::DeviceCopy(asio::any_io_executor answerTo, std::filesystem::path folder)
    : queue_(std::make_shared<Queue>(std::move(answerTo), std::move(folder))) {}

DeviceCopy::~DeviceCopy() {
  std::unique_lock lock(queue_->m);
  queue_->idle.wait(lock, [this] { return queue_->asked == 0; });
}

Task<std::optional<LedgerSnapshot>> DeviceCopy::load() const {
  Queue* queue = queue_.get();
  return ask<std::optional<LedgerSnapshot>>(queue_, [queue] { return queue->cache.load(); });
}

Task<std::filesystem::path> DeviceCopy::setAside(std::string stamp) const {
  Queue* queue = queue_.get();
  return ask<std::filesystem::path>(queue_, [queue, stamp = std::move(stamp)] { return queue->cache.setAside(stamp); });
}

Task<std::optional<FirstScreen>> DeviceCopy::firstScreen() const {
  Queue* queue = queue_.get();
  return ask<std::optional<FirstScreen>>(queue_, [queue] { return queue->cache.firstScreen(); });
}

Task<void> DeviceCopy::save(const LedgerSnapshot& snapshot) const { return save(wholeCopy(snapshot)); }

void DeviceCopy::saveLater(const LedgerSnapshot& snapshot) const { saveLater(wholeCopy(snapshot)); }

Task<void> DeviceCopy::save(CacheChanges changes) const {
  return ignore(ask<bool>(queue_, saving(queue_, std::move(changes))));
}

// The save is queued by ask itself; its answer, which nobody awaits, is dropped unstarted.
void DeviceCopy::saveLater(CacheChanges changes) const {
  static_cast<void>(ask<bool>(queue_, saving(queue_, std::move(changes))));
}

bool DeviceCopy::wholeCopyNeeded() const { return queue_->wholeNeeded.exchange(false); }

}  // namespace fendix
